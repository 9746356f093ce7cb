/*
 * Simulates the STC boot loader as a state machine fed byte by byte through onByte. A part that is
 * Off counts 0x7F bytes until it powers on; in WaitSync each 0x7F gets a status frame from
 * sendStatus; in Frames the bytes are gathered into frames by their length field and frameDone
 * checks them. A frame that passes updates flash and answers through answer(). fault() lets the
 * configured occurrence of a step change its answer, suppress it or drop the line, and Dead
 * ignores everything that follows. The test-side accessors take lock(), as the simulator thread
 * does.
 */
#include "StcSim.h"

namespace ispsim {

namespace {
constexpr std::uint8_t kSync = 0x7F, kStart1 = 0x46, kStart2 = 0xB9, kToTarget = 0x6A, kFromTarget = 0x68,
                       kEnd = 0x16;
constexpr std::size_t kBlock = 128;

bool payloadIs(const std::uint8_t* p, std::size_t n, std::initializer_list<std::uint8_t> want)
{
    if (n != want.size())
        return false;
    std::size_t i = 0;
    for (std::uint8_t w : want)
        if (p[i++] != w)
            return false;
    return true;
}
} // namespace

// The length field counts everything after the two start bytes, so a frame has length + 2 bytes.
// The checksum adds up everything from the direction byte through the payload. For payload {0x22,
// 0x54}, the length is 8 and the sum is 0x68 + 0x00 + 0x08 + 0x22 + 0x54 = 0x00E6.
std::vector<std::uint8_t> stcTargetFrame(const std::vector<std::uint8_t>& payload)
{
    const std::size_t length = payload.size() + 6;
    std::vector<std::uint8_t> f = {kStart1, kStart2, kFromTarget, std::uint8_t(length >> 8), std::uint8_t(length)};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum = std::uint16_t(sum + f[i]);
    f.push_back(std::uint8_t(sum >> 8));
    f.push_back(std::uint8_t(sum));
    f.push_back(kEnd);
    return f;
}

std::vector<std::uint8_t> StcSim::blockAnswer(std::uint8_t code)
{
    // Command echo and a status byte: ten bytes that show as twelve characters in the
    // receive window's text display (UTF-8), as a real part's answer does.
    return stcTargetFrame({code, 0x54});
}

StcSim::StcSim() : StcSim(Config()) {}

// Flash starts out filled with a repeatable byte pattern, not 0xFF, so a block written without an
// erase shows up as wrong data.
StcSim::StcSim(const Config& config) : config_(config)
{
    // An old program in flash: an erase must clear it before anything is written.
    flash_.resize(kFlashSize);
    std::uint32_t x = 0x2468ACE1;
    for (auto& b : flash_) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
}

StcSim::~StcSim()
{
    stop();
}

// The step counters restart here, so faultOccurrence counts from this configure call.
void StcSim::configure(const Config& config)
{
    std::lock_guard<std::mutex> g(lock());
    config_ = config;
    for (int& c : stepCounts_)
        c = 0;
}

// Only an Off part is switched on; in any other state this does nothing.
void StcSim::powerOn()
{
    std::lock_guard<std::mutex> g(lock());
    if (state_ == State::Off)
        state_ = State::WaitSync;
}

std::vector<std::uint8_t> StcSim::flash() const
{
    std::lock_guard<std::mutex> g(lock());
    return flash_;
}

// Shorter contents are padded with 0xFF and longer ones cut to kFlashSize.
void StcSim::setFlash(const std::vector<std::uint8_t>& contents)
{
    std::lock_guard<std::mutex> g(lock());
    flash_ = contents;
    flash_.resize(kFlashSize, 0xFF);
}

bool StcSim::poweredOn() const
{
    std::lock_guard<std::mutex> g(lock());
    return state_ != State::Off;
}

int StcSim::statusFramesSent() const
{
    std::lock_guard<std::mutex> g(lock());
    return statusSent_;
}

int StcSim::syncBytes() const
{
    std::lock_guard<std::mutex> g(lock());
    return syncs_;
}

int StcSim::eraseCount() const
{
    std::lock_guard<std::mutex> g(lock());
    return erases_;
}

std::uint8_t StcSim::speedByte() const
{
    std::lock_guard<std::mutex> g(lock());
    return speedByte_;
}

std::vector<std::uint8_t> StcSim::commands() const
{
    std::lock_guard<std::mutex> g(lock());
    return commands_;
}

std::vector<std::uint32_t> StcSim::blockOffsets() const
{
    std::lock_guard<std::mutex> g(lock());
    return blockOffsets_;
}

std::vector<std::vector<std::uint8_t>> StcSim::frames() const
{
    std::lock_guard<std::mutex> g(lock());
    return frames_;
}

std::vector<int> StcSim::frameRates() const
{
    std::lock_guard<std::mutex> g(lock());
    return frameRates_;
}

int StcSim::frameErrors() const
{
    std::lock_guard<std::mutex> g(lock());
    return frameErrors_;
}

int StcSim::strayBytes() const
{
    std::lock_guard<std::mutex> g(lock());
    return stray_;
}

// When powerOnAfterSyncs is 0, the part is on at once; otherwise it waits for that many syncs or
// for powerOn(). frameErrors_, stray_ and erases_ are not touched here, so they count across
// restarts.
void StcSim::onReset()
{
    // A restart is a power cycle: off until switched on again.
    state_ = config_.powerOnAfterSyncs == 0 ? State::WaitSync : State::Off;
    syncs_ = 0;
    statusSent_ = 0;
    noiseSent_ = false;
    frame_.clear();
    speedByte_ = 0;
    erased_ = false;
    firstBlockSeen_ = false;
    commands_.clear();
    blockOffsets_.clear();
    frames_.clear();
    frameRates_.clear();
}

// Every call counts toward its step, and the occurrence is zero-based. BadFirstByte and WrongEcho
// change the answer but return false, so the altered answer still goes out. Silence and Vanish
// return true, so the caller sends nothing, and Vanish also closes the pty.
bool StcSim::fault(Step step, std::vector<std::uint8_t>& answer)
{
    const int n = stepCounts_[int(step)]++;
    if (config_.faultStep != step || n != config_.faultOccurrence)
        return false;
    switch (config_.faultKind) {
    case FaultKind::BadFirstByte:
        answer[0] = 0x45;
        return false;
    case FaultKind::WrongEcho:
        if (answer.size() > 5)
            answer[5] = std::uint8_t(answer[5] + 1);
        return false;
    case FaultKind::Silence:
        state_ = State::Dead;
        return true;
    case FaultKind::Vanish:
        state_ = State::Dead;
        disconnect();
        return true;
    }
    return false;
}

// The first shortStatusFrames frames carry shortLength, and the first badEndFrames end with 0x17.
// The payload is length - 6 bytes: twelve fixed bytes, the last four being frequencyHz in
// big-endian order, and then 0x80 + i. With a statusLength of 20, the payload is the twelve fixed
// bytes, then 0x8C and 0x8D.
void StcSim::sendStatus()
{
    const bool shortFrame = statusSent_ < config_.shortStatusFrames;
    const bool badEnd = statusSent_ < config_.badEndFrames;
    const std::uint8_t length = shortFrame ? config_.shortLength : config_.statusLength;
    ++statusSent_;
    std::vector<std::uint8_t> f = {kStart1, kStart2, kFromTarget, 0x00, length};
    const std::size_t n = length >= 6 ? std::size_t(length) - 6 : 0;
    const std::uint32_t hz = config_.frequencyHz;
    const std::uint8_t fixed[12] = {0x50, 0x00, 0x7B, 0x72, 0x53, 0x11, 0x01, 0x00,
                                    std::uint8_t(hz >> 24), std::uint8_t(hz >> 16), std::uint8_t(hz >> 8),
                                    std::uint8_t(hz)};
    for (std::size_t i = 0; i < n; ++i)
        f.push_back(i < 12 ? fixed[i] : std::uint8_t(0x80 + i));
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum = std::uint16_t(sum + f[i]);
    f.push_back(std::uint8_t(sum >> 8));
    f.push_back(std::uint8_t(sum));
    f.push_back(badEnd ? 0x17 : config_.statusEnd);
    if (fault(Step::Status, f))
        return;
    // This is read before any noise is added in front, so it reflects only a BadFirstByte fault.
    const bool startsWell = f[0] == kStart1;
    if (statusSent_ == 1 && !config_.noiseThenStatus.empty())
        f.insert(f.begin(), config_.noiseThenStatus.begin(), config_.noiseThenStatus.end());
    send(f.data(), f.size());
    // A bad status frame leaves the part waiting: it answers the next 0x7F again.
    if (!shortFrame && !badEnd && startsWell)
        state_ = State::Frames;
}

void StcSim::answer(Step step, std::uint8_t command, std::size_t payloadSize, std::chrono::microseconds delay)
{
    std::vector<std::uint8_t> payload(payloadSize, 0x00);
    payload[0] = command;
    // The payload is the command echo followed by zeros; block commands get the two-byte
    // blockAnswer instead.
    std::vector<std::uint8_t> f = command == 0x22 || command == 0x02 ? blockAnswer(command) : stcTargetFrame(payload);
    if (fault(step, f))
        return;
    send(f.data(), f.size(), delay);
}

void StcSim::onByte(std::uint8_t b)
{
    switch (state_) {
    case State::Dead:
        return;
    case State::Off:
        if (b == kSync) {
            ++syncs_;
            // The 0x7F that switches the part on is itself not answered: only the next one gets a
            // status frame.
            if (config_.powerOnAfterSyncs > 0 && syncs_ >= config_.powerOnAfterSyncs)
                state_ = State::WaitSync;
        }
        return;
    case State::WaitSync:
        // The loader measures the rate on 0x7F and ignores anything else.
        if (b != kSync)
            return;
        ++syncs_;
        // The noise goes out once per restart, in place of the first status frame.
        if (!config_.noiseBeforeStatus.empty() && !noiseSent_) {
            noiseSent_ = true;
            send(config_.noiseBeforeStatus.data(), config_.noiseBeforeStatus.size());
            return;
        }
        sendStatus();
        return;
    case State::Frames:
        break;
    }

    if (frame_.empty()) {
        // Between frames: 0x7F bytes still on their way from the synchronisation are
        // ignored, anything else is out of place.
        if (b == kStart1)
            frame_.push_back(b);
        else if (b != kSync)
            ++stray_;
        return;
    }
    frame_.push_back(b);
    if (frame_.size() < 5)
        return;
    const std::size_t length = std::size_t(frame_[3]) << 8 | frame_[4];
    // The shortest frame carries one command byte (length 7). The longest is a block frame: 6
    // framing bytes, 5 header bytes and 128 data bytes, 139 in all. Any other length drops what
    // has been collected and answers with sixteen 0xEE bytes.
    if (length < 7 || length > 6 + 5 + kBlock) {
        ++frameErrors_;
        frame_.clear();
        send(std::vector<std::uint8_t>(16, 0xEE).data(), 16);
        return;
    }
    if (frame_.size() < length + 2)
        return;
    frameDone();
    frame_.clear();
}

void StcSim::frameDone()
{
    const std::vector<std::uint8_t>& f = frame_;
    const std::size_t length = std::size_t(f[3]) << 8 | f[4];
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i + 1 < length; ++i)
        sum = std::uint16_t(sum + f[i]);
    const std::uint8_t* p = f.data() + 5;
    const std::size_t n = length - 6;
    bool good = f[1] == kStart2 && f[2] == kToTarget && f[length + 1] == kEnd
                && sum == (std::uint16_t(f[length - 1]) << 8 | f[length]);
    const std::uint8_t cmd = p[0];
    if (good) {
        switch (cmd) {
        case 0x01:
            // Speed setting: an 8-byte payload with one of three speed bytes at p[4]. It is
            // accepted only as the first command after a restart.
            good = n == 8 && payloadIs(p, 3, {0x01, 0x63, 0x40}) && p[3] == 0xFF
                   && (p[4] == 0xD0 || p[4] == 0xE8 || p[4] == 0xF4) && payloadIs(p + 5, 3, {0x00, 0x00, 0xC3})
                   && commands_.empty();
            break;
        case 0x05:
            // commands_ enforces the order: 0x05 must come second and 0x03 third.
            good = payloadIs(p, n, {0x05, 0x00, 0x00, 0x5A, 0xA5}) && commands_.size() == 1;
            break;
        case 0x03:
            good = payloadIs(p, n, {0x03, 0x00, 0x00, 0x5A, 0xA5}) && commands_.size() == 2;
            break;
        case 0x22:
        case 0x02:
            // A block frame needs 5 + 128 payload bytes and an earlier erase. The first block must
            // use 0x22 and every later one 0x02. Its big-endian offset must be a multiple of 128.
            good = n == 5 + kBlock && p[3] == 0x5A && p[4] == 0xA5 && erased_ && (cmd == 0x22) == !firstBlockSeen_
                   && ((std::uint32_t(p[1]) << 8 | p[2]) % kBlock) == 0;
            break;
        default:
            good = false;
        }
    }
    if (!good) {
        // Refused: sixteen bytes that no answer begins with, so the program stops
        // instead of waiting for an answer that never comes.
        ++frameErrors_;
        send(std::vector<std::uint8_t>(16, 0xEE).data(), 16);
        return;
    }
    frames_.push_back(f);
    frameRates_.push_back(lineRate());
    commands_.push_back(cmd);
    switch (cmd) {
    case 0x01:
        speedByte_ = p[4];
        answer(Step::Speed, cmd, 1);
        return;
    case 0x05:
        answer(Step::Prepare, cmd, 1);
        return;
    case 0x03:
        // The erase clears all of flash to 0xFF. Its answer is held back by eraseMicros, counted
        // from when the frame arrived.
        for (auto& byte : flash_)
            byte = 0xFF;
        erased_ = true;
        ++erases_;
        answer(Step::Erase, cmd, 8, std::chrono::microseconds(config_.eraseMicros));
        return;
    default: {
        const std::uint32_t offset = std::uint32_t(p[1]) << 8 | p[2];
        firstBlockSeen_ = true;
        // Programming can only clear bits, as real flash does. After an erase, 0xFF & 0x3C leaves
        // 0x3C, but writing 0xC3 over that 0x3C without a new erase leaves 0x00.
        for (std::size_t i = 0; i < kBlock; ++i)
            flash_[offset + i] &= p[5 + i];
        blockOffsets_.push_back(offset);
        answer(Step::Block, cmd, 2);
        return;
    }
    }
}

} // namespace ispsim
