# The serial-port triggers (CTS, capture string, CTS gate) on Qt SerialPort.
find_package(Qt6 REQUIRED COMPONENTS SerialPort)

add_library(lumivo_serial STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SerialPort.h
    ${CMAKE_CURRENT_LIST_DIR}/QtSerialPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SerialTrigger.cpp
)
target_include_directories(lumivo_serial PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lumivo_serial PUBLIC lumivo_settings lumivo_log lumivo_support
    Qt6::Core Qt6::SerialPort)
