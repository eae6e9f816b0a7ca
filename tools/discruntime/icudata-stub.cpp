// An ICU data library that holds no data: the table of contents ICU reads
// from its data library, with no entry in it. Qt Core needs the ICU code
// libraries, but the disc tools use none of ICU's data (Qt brings its own
// locale and Unicode tables; collation and the legacy text codecs fall back
// when ICU finds no data), and the full data library alone would be larger
// than everything else the tools carry together.
//
// Built by layout.sh with ICU_DATA_ENTRY set to the entry point the ICU code
// libraries ask for (icudt<major>_dat).
#include <cstdint>

namespace {

struct DataInfo {
    std::uint16_t size;
    std::uint16_t reservedWord;
    std::uint8_t isBigEndian;
    std::uint8_t charsetFamily;
    std::uint8_t sizeofUChar;
    std::uint8_t reservedByte;
    std::uint8_t dataFormat[4];
    std::uint8_t formatVersion[4];
    std::uint8_t dataVersion[4];
};

struct TocEntry {
    std::uint32_t nameOffset;
    std::uint32_t dataOffset;
};

struct DataHeader {
    std::uint16_t headerSize;
    std::uint8_t magic1;
    std::uint8_t magic2;
    DataInfo info;
    char padding[8];
    std::uint32_t count;
    std::uint32_t reserved;
    TocEntry entry[2];
};

static_assert(sizeof(DataInfo) == 20, "ICU's UDataInfo is 20 bytes");

} // namespace

extern "C" __attribute__((visibility("default"))) const DataHeader ICU_DATA_ENTRY = {
    32,   // header size: the mapped-data prefix, the info and the padding
    0xda, // magic
    0x27,
    {
        sizeof(DataInfo),
        0,
        0,                          // little-endian
        0,                          // ASCII charset family
        2,                          // sizeof(UChar)
        0,
        {0x54, 0x6f, 0x43, 0x50},   // "ToCP": a table of contents
        {1, 0, 0, 0},
        {0, 0, 0, 0},
    },
    {0, 0, 0, 0, 0, 0, 0, 0},
    0, // no entries
    0,
    {{0, 0}, {0, 0}},
};
