#include "settings/TextToNumber.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* text;
    double value;
};

TEST(TextToNumber, Table) {
    const NumberCase cases[] = {
        {"", 0},      {"abc", 0},     {"42", 42},     {"  4 2 ", 42}, {"\t-1\n5", -15},
        {"+7", 7},    {"3.25", 3.25}, {".5", 0.5},    {"5.", 5},      {"1,5", 1},
        {"12#", 12},  {"12abc", 12},  {"1E3", 1000},  {"1e-2", 0.01}, {"2D2", 200},
        {"2d+1", 20}, {"1E", 1},      {"1E+", 1},     {"-", 0},       {"--1", 0},
        {"&H1F", 31}, {"&hff", 255},  {"&O17", 15},   {"&o8", 0},     {"&H", 0},
        {"&X1", 0},   {"&H1G", 1},    {"1.2.3", 1.2},
    };
    for (const NumberCase& c : cases)
        EXPECT_DOUBLE_EQ(TextToNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(TextToNumber, HugeNumberIsAnOverflow) {
    EXPECT_THROW(TextToNumber(QStringLiteral("1E400")), Failure);
}

TEST(ToWhole, RoundsHalvesToEvenNeighbour) {
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2},  {0.5, 0},
                                            {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(toWhole<std::int32_t>(in), out) << in;
}

TEST(ToWhole, OutsideTheTypesRangeIsAnOverflow) {
    EXPECT_EQ(toWhole<std::uint8_t>(255.4), 255);
    EXPECT_EQ(toWhole<std::uint8_t>(-0.4), 0);
    EXPECT_THROW(toWhole<std::uint8_t>(256), Failure);
    EXPECT_THROW(toWhole<std::uint8_t>(255.5), Failure);
    EXPECT_THROW(toWhole<std::uint8_t>(-1), Failure);
    EXPECT_EQ(toWhole<std::int16_t>(-32768), -32768);
    EXPECT_THROW(toWhole<std::int16_t>(40000), Failure);
    EXPECT_EQ(toWhole<std::int32_t>(2147483647), 2147483647);
    EXPECT_THROW(toWhole<std::int32_t>(2147483648.0), Failure);
    try {
        toWhole<std::uint8_t>(300);
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), QStringLiteral("Overflow"));
    }
}

} // namespace
