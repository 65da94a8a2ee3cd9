/*
 * Pins down what logSafe() does to text, as pairs of input and expected output: control characters
 * and line breaks turn into question marks, other text passes unchanged.
 */
#include "log/LogText.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTextTest, ControlsAndLineBreaksFromOutsideShowAsQuestionMarks) {
    struct Case {
        QString in;
        QString out;
    };
    // Replacement is one for one: CR and LF become two marks, and of an escape sequence only the
    // ESC goes, which leaves [31m as plain text.
    const Case cases[] = {
        {QStringLiteral("plain text, 100% normal"), QStringLiteral("plain text, 100% normal")},
        {QStringLiteral("a\r\nb\tc\x1b[31md"), QStringLiteral("a??b?c?[31md")},
        {QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("end"), QStringLiteral("nul?end")},
        {QStringLiteral("\u001f \u007f"), QStringLiteral("? ?")},
        // C1: NEL, CSI and both ends of the block; the neighbours stay.
        {QStringLiteral("x\u0085[ERROR] forged"), QStringLiteral("x?[ERROR] forged")},
        {QStringLiteral("\u009b31m\u0080\u009f"), QStringLiteral("?31m??")},
        {QStringLiteral("\u007e\u00a0\u00e9"), QStringLiteral("\u007e\u00a0\u00e9")},
        {QStringLiteral("line\u2028sep\u2029par"), QStringLiteral("line?sep?par")},
        {QStringLiteral("\u2027\u202a Größe 照片 \U0001F4F7"),
         QStringLiteral("\u2027\u202a Größe 照片 \U0001F4F7")},
        {QString(), QString()},
    };
    for (const Case& k : cases) {
        // Names the input in a failure, since the whole table shares one expectation.
        SCOPED_TRACE(k.in.toStdString());
        EXPECT_EQ(logSafe(k.in), k.out);
    }
}

} // namespace
