/*
 * Reads an Intel HEX file into a string within a size bound, parses it in one pass into a flat
 * byte image placed relative to the flavour's base, writes an image back out as HEX text, and
 * turns a failed parse into a one-line message in English or Chinese. readHexFile fills the text
 * that parseHexImage takes. The HexResult it returns feeds hexErrorText on failure; on success its
 * HexImage hands out blocks padded with 0xFF through paddedSize, at and copyBlock. imageBase and
 * maxImageSize give each flavour's start address and the size bound that the parser and the error
 * text share.
 */
#include "isp/HexImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace isp {

namespace {

// Gives 0..15 for a hex digit in either case, and -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 256-byte stack buffer; vsnprintf truncates longer output, so every message built
// here is at most 255 characters.
std::string format(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

std::uint32_t imageBase(HexFlavour flavour)
{
    return flavour == HexFlavour::Stm32 ? kStm32FlashBase : 0;
}

std::uint32_t maxImageSize(HexFlavour flavour)
{
    return flavour == HexFlavour::Stm32 ? kStm32MaxImage : kStcMaxImage;
}

std::uint32_t HexImage::paddedSize(std::uint32_t block) const
{
    if (block == 0)
        return length;
    // Rounds up in 64 bits so the sum cannot wrap; for example, length 300 and block 256 give
    // (300+255)/256*256 = 512.
    const std::uint64_t padded = (std::uint64_t(length) + block - 1) / block * block;
    return std::uint32_t(padded);
}

void HexImage::copyBlock(std::uint32_t offset, std::uint32_t size, std::uint8_t* out) const
{
    // Reads through at(), so offsets at or past length give 0xFF; out must hold size bytes.
    for (std::uint32_t i = 0; i < size; ++i)
        out[i] = at(offset + i);
}

HexFileStatus readHexFile(const std::string& path, std::string& text)
{
    // Every failure return below leaves text empty, either from this clear or from the clear on
    // that path.
    text.clear();
    if (path.empty())
        return HexFileStatus::CannotOpen;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return HexFileStatus::CannotOpen;
    struct stat st {};
    // fstat on the open descriptor checks the file that was actually opened; a directory, device
    // or FIFO is refused as CannotOpen.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HexFileStatus::CannotOpen;
    }
    if (std::uint64_t(st.st_size) > kMaxHexFileBytes) {
        ::close(fd);
        return HexFileStatus::TooLarge;
    }
    text.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    // The file may change size while it is read: read to its end, within the bound.
    for (;;) {
        if (got == text.size()) {
            // With the buffer full at the bound, a one-byte probe tells the two cases apart: a
            // file exactly at the bound reads 0 and is accepted, while any byte more gives
            // TooLarge.
            if (text.size() >= kMaxHexFileBytes) {
                char probe;
                const ssize_t n = ::read(fd, &probe, 1);
                if (n > 0) {
                    ::close(fd);
                    text.clear();
                    return HexFileStatus::TooLarge;
                }
                break;
            }
            // Grows in 64 KB steps, capped at kMaxHexFileBytes.
            text.resize(std::min<std::size_t>(text.size() + 65536, kMaxHexFileBytes));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // An interrupted read is retried; any other read error is reported as CannotOpen.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            text.clear();
            return HexFileStatus::CannotOpen;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    text.resize(got);
    return HexFileStatus::Ok;
}

HexResult parseHexImage(std::string_view text, HexFlavour flavour)
{
    HexResult r;
    HexImage& image = r.image;
    const std::size_t size = text.size();
    const char* const s = text.data();
    const std::uint64_t base = imageBase(flavour);
    const std::uint64_t limit = maxImageSize(flavour);
    // Starts at the largest value so that std::min tracks the smallest offset any data record
    // writes.
    std::uint64_t lowest = ~std::uint64_t(0);

    std::size_t pos = 0;       // read position
    std::size_t line = 1;      // line of pos
    std::size_t lineStart = 0; // offset where that line begins
    // Upper address bits from the last type 02 or 04 record, added to each data record's 16-bit
    // address.
    std::uint64_t extended = 0;
    bool sawRecord = false;

    // Stores the fault with the current line, empties the image and returns a copy of r, so a
    // failed result never carries image data.
    auto fail = [&](HexError error, HexProblem problem) {
        r.error = error;
        r.problem = problem;
        r.line = line;
        image = HexImage();
        return r;
    };

    for (;;) {
        // Any text outside records is skipped: the search jumps to the next ':'.
        const void* found = pos < size ? std::memchr(s + pos, ':', size - pos) : nullptr;
        if (!found)
            break;
        const std::size_t colon = std::size_t(static_cast<const char*>(found) - s);
        // Counting newlines between pos and the colon keeps line and lineStart on the colon's
        // line, for messages and for columns.
        for (std::size_t i = pos; i < colon; ++i)
            if (s[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        sawRecord = true;

        // Reads the byte at character position p (two hex digits).
        std::size_t p = colon + 1;
        // Checks both characters before using either. A CR, an LF or the end of the text gives
        // CutShort. A bad digit sets a 1-based column, so 'G' right after the colon on a line is
        // column 2.
        auto readByte = [&](int& value) -> HexProblem {
            for (std::size_t k = 0; k < 2; ++k) {
                if (p + k >= size || s[p + k] == '\r' || s[p + k] == '\n')
                    return HexProblem::CutShort;
                if (hexValue(s[p + k]) < 0) {
                    r.column = p + k - lineStart + 1;
                    return HexProblem::NotHexDigit;
                }
            }
            value = hexValue(s[p]) * 16 + hexValue(s[p + 1]);
            p += 2;
            return HexProblem::None;
        };

        int count = 0;
        if (HexProblem e = readByte(count); e != HexProblem::None)
            return fail(HexError::NotHex, e);
        // Whole record first: count, address (2), type, data, checksum.
        std::uint8_t rec[4 + 255 + 1];
        rec[0] = std::uint8_t(count);
        // For example, count 16 gives 21 bytes, or 42 hex digits after the colon.
        const int total = 4 + count + 1;
        for (int i = 1; i < total; ++i) {
            int v = 0;
            if (HexProblem e = readByte(v); e != HexProblem::None)
                return fail(HexError::NotHex, e);
            rec[i] = std::uint8_t(v);
        }
        std::uint8_t sum = 0;
        for (int i = 0; i < total; ++i)
            sum = std::uint8_t(sum + rec[i]);
        // The record is valid when all its bytes, checksum included, sum to 0 modulo 256.
        if (sum != 0) {
            r.found = rec[total - 1];
            // The checksum that would bring the sum to 0: with checksum 0x20 and a total of 0x05,
            // the expected value is 0x1B.
            r.expected = std::uint8_t(rec[total - 1] - sum);
            return fail(HexError::NotHex, HexProblem::BadChecksum);
        }
        // pos advances only past a checked record, so the next search starts after its checksum.
        pos = p;

        const std::uint32_t address = std::uint32_t(rec[1]) << 8 | rec[2];
        const std::uint8_t type = rec[3];
        const std::uint8_t* data = rec + 4;
        bool done = false;
        switch (type) {
        case 0x00: {
            for (int i = 0; i < count; ++i) {
                // Computed in 64 bits because an extended address up to 0xFFFF0000, plus 0xFFFF,
                // plus i can pass 32 bits.
                const std::uint64_t target = extended + address + std::uint64_t(i);
                std::uint64_t offset = 0;
                if (flavour == HexFlavour::Stm32) {
                    // For example, extended 0x08000000 with address 0x0100 gives offset 0x100;
                    // anything below the base fails here.
                    if (target < base) {
                        r.address = std::uint32_t(target);
                        return fail(HexError::BelowBase, HexProblem::None);
                    }
                    offset = target - base;
                } else {
                    // Only the 16-bit address reaches an STC part: data under an extended
                    // address other than 0 would land on the first 64 KB.
                    offset = target;
                }
                // For Stc, a target of 0x10000 reaches the 64 KB limit and fails. The reported
                // address is clamped to 32 bits.
                if (offset >= limit) {
                    r.address = std::uint32_t(std::min<std::uint64_t>(target, 0xFFFFFFFFu));
                    return fail(HexError::TooLarge, HexProblem::None);
                }
                lowest = std::min(lowest, offset);
                // The image grows to one past the highest offset, with gaps filled with 0xFF; a
                // later record overwrites an earlier one at the same offset.
                if (offset >= image.bytes.size())
                    image.bytes.resize(std::size_t(offset) + 1, 0xFF);
                image.bytes[std::size_t(offset)] = data[i];
            }
            break;
        }
        case 0x01:
            // The end record stops the pass; any text after it is ignored. Reaching the end of the
            // text without one also succeeds.
            done = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2)
                return fail(HexError::NotHex, HexProblem::BadExtendedAddress);
            // Type 04 shifts by 16, so 0x0800 gives 0x08000000; type 02 shifts by 4, so 0x1234
            // gives 0x12340.
            extended = (std::uint64_t(data[0]) << 8 | data[1]) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            break;  // start addresses: the boot loader starts at the flash base
        default:
            r.found = type;
            return fail(HexError::NotHex, HexProblem::BadRecordType);
        }
        if (done)
            break;
    }

    if (!sawRecord) {
        line = 1;
        return fail(HexError::NotHex, HexProblem::NoRecord);
    }
    image.length = std::uint32_t(image.bytes.size());
    // When no data record wrote, lowest is still its maximum and firstData becomes length.
    image.firstData = std::uint32_t(std::min<std::uint64_t>(lowest, image.length));
    return r;
}

std::string hexFileText(const std::uint8_t* data, std::size_t size, std::uint32_t address)
{
    std::string out;
    // Only a capacity estimate of about 2.9 characters per byte, plus room for the address and end
    // records.
    out.reserve(size * 29 / 10 + 64);
    auto record = [&out](std::uint8_t type, std::uint16_t at, const std::uint8_t* bytes, std::size_t n) {
        // The sum starts with the count, both address bytes and the type; the uint8 cast keeps the
        // low byte, and the tail writes its negation.
        std::uint8_t sum = std::uint8_t(n + (at >> 8) + at + type);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(n), unsigned(at), unsigned(type));
        out += head;
        for (std::size_t i = 0; i < n; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02X", unsigned(bytes[i]));
            out += b;
            sum = std::uint8_t(sum + bytes[i]);
        }
        char tail[6];
        std::snprintf(tail, sizeof tail, "%02X\r\n", unsigned(std::uint8_t(-sum)));
        out += tail;
    };
    // No value of at >> 16 can equal ~0u, so the first pass always writes a type 04 record, even
    // for page 0.
    std::uint32_t page = ~0u;
    for (std::size_t done = 0; done < size;) {
        const std::uint32_t at = address + std::uint32_t(done);
        if (at >> 16 != page) {
            page = at >> 16;
            const std::uint8_t upper[2] = {std::uint8_t(page >> 8), std::uint8_t(page)};
            record(0x04, 0, upper, 2);
        }
        // A record stays inside its 64 KB page.
        const std::size_t n = std::min<std::size_t>({16, size - done, 0x10000 - (at & 0xFFFF)});
        record(0x00, std::uint16_t(at), data + done, n);
        done += n;
    }
    // The end record with no data comes out as ":00000001FF".
    record(0x01, 0, nullptr, 0);
    return out;
}

std::string hexErrorText(const HexResult& r, HexFlavour flavour, bool en)
{
    const unsigned long line = static_cast<unsigned long>(r.line);
    switch (r.error) {
    case HexError::None:
        return {};
    case HexError::BelowBase:
        return en ? format("Data at address 0x%08X lies below the flash start 0x%08X: nothing was erased.",
                           r.address, kStm32FlashBase)
                  : format("HEX文件中地址0x%08X的数据低于闪存起始地址0x%08X, 未擦除任何内容.",
                           r.address, kStm32FlashBase);
    case HexError::TooLarge: {
        // 2048 for Stm32, 64 for Stc.
        const unsigned kb = maxImageSize(flavour) / 1024;
        return en ? format("Data at address 0x%08X lies beyond the %u KB this programmer can write: nothing was erased.",
                           r.address, kb)
                  : format("HEX文件中地址0x%08X的数据超出了本烧写器可写的%uKB范围, 未擦除任何内容.", r.address, kb);
    }
    case HexError::NotHex:
        break;
    }
    // Only NotHex reaches here; each problem uses its own fields of the result (line, column,
    // found, expected).
    switch (r.problem) {
    case HexProblem::NoRecord:
        return en ? "No record: the file has no ':' at all." : "文件中没有任何以':'开头的记录.";
    case HexProblem::NotHexDigit:
        return en ? format("Line %lu, column %lu: a character that is not a hex digit.", line,
                           static_cast<unsigned long>(r.column))
                  : format("第%lu行第%lu列: 不是十六进制数字的字符.", line, static_cast<unsigned long>(r.column));
    case HexProblem::CutShort:
        return en ? format("Line %lu: the record ends before its checksum.", line)
                  : format("第%lu行: 记录不完整, 缺少校验和.", line);
    case HexProblem::BadChecksum:
        return en ? format("Line %lu: record checksum %02X, it should be %02X.", line, r.found, r.expected)
                  : format("第%lu行: 记录校验和为%02X, 应为%02X.", line, r.found, r.expected);
    case HexProblem::BadRecordType:
        return en ? format("Line %lu: unknown record type %02X.", line, r.found)
                  : format("第%lu行: 未知的记录类型%02X.", line, r.found);
    case HexProblem::BadExtendedAddress:
        return en ? format("Line %lu: an extended address record needs exactly 2 data bytes.", line)
                  : format("第%lu行: 扩展地址记录必须正好有2个数据字节.", line);
    case HexProblem::None:
        break;
    }
    return {};
}

} // namespace isp
