// libFuzzer target: any bytes as a gathered dump, complete or cut off. The parse must not
// crash, must answer 0, 1 or 2, and must keep its record consistent.

#include "base/log.h"
#include "device/dump.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The byte-order helpers agree with each other on every input.
void checkValueDecoding(std::string_view hex) {
    const auto reversed = tavlin::big_small_end_convert(hex);
    const auto value = tavlin::decodeLittleEndian(hex);
    if (value) {
        require(reversed.has_value());
        require(std::stoull(*reversed, nullptr, 16) == *value);
    }
    if (reversed && !hex.empty() && hex.size() <= 16) {
        require(value.has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavlin::log::setThreshold(tavlin::log::Level::Critical); // "unknown opt" warnings are expected
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const bool sawEnd : {true, false}) {
        tavlin::RawData record;
        const tavlin::DumpResult result = tavlin::parseDump(bytes, sawEnd, record, nullptr);
        require(result.code >= 0 && result.code <= 2);
        require(record.EMGP.size() == record.EMGF.size());
        require((result.code == 1) == !result.error.isEmpty());
        if (result.code == 2) {
            require(record.EMGP.isEmpty() && !record.msg.isEmpty());
        }
    }
    checkValueDecoding(
        std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40)));
    return 0;
}
