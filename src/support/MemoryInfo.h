#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Memory figures of the machine and of this process, in bytes, as the kernel reports them.
struct MemoryStatus {
    std::uint32_t memoryLoad = 0; // percent in use
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0; // physical memory plus swap: what can be committed
    std::uint64_t availPageFile = 0;
    std::uint64_t totalVirtual = 0; // the process's address space
    std::uint64_t availVirtual = 0;

    // /proc/meminfo, the address-space limit and /proc/self/status, read afresh.
    static MemoryStatus fromKernel();
};

// The memory status in KB (percent for the load), asked afresh on every read.
// Figures beyond the 32-bit range are reported as the largest 32-bit value.
class MemoryInfo {
public:
    using Source = std::function<MemoryStatus()>;
    explicit MemoryInfo(Source source = &MemoryStatus::fromKernel);

    std::int32_t MemoryLoad() const;
    std::int32_t TotalPhys() const;
    std::int32_t AvailPhys() const;
    std::int32_t TotalPageFile() const;
    std::int32_t AvailPageFile() const;
    std::int32_t TotalVirtual() const;
    std::int32_t AvailVirtual() const;

private:
    Source source_;
};
