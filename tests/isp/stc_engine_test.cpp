// The STC15/IAP15 engine without a window or a port: a scripted link plays the part and
// checks that the engine never takes a byte that has not arrived.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "isp/StcEngine.h"

using namespace isp;

namespace {

// Bytes "arrive" when the script puts them in; a wait for bytes that are not there and
// that no script will bring ends as a stop (the user gives up), so a run always ends.
class ScriptLink : public ByteLink {
public:
    std::deque<std::uint8_t> in;
    std::vector<std::vector<std::uint8_t>> writes;
    // Called for every write; may queue an answer.
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;
    // Called on every synchronisation tick without a byte (tick count since the start).
    std::function<void(int)> onTick;
    int ticks = 0;
    int takenBeyond = 0;      // take() without a byte: must stay 0
    int writesAfterFail = 0;  // writes after a failed one: must stay 0
    int failWriteNumber = -1; // this write (0-based) fails
    bool failed = false;

    LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        if (failed) {
            ++writesAfterFail;
            return LinkStatus::Failed;
        }
        if (int(writes.size()) == failWriteNumber) {
            failed = true;
            return LinkStatus::Failed;
        }
        writes.emplace_back(data, data + size);
        if (onWrite)
            onWrite(writes.back());
        return LinkStatus::Ok;
    }
    std::size_t available() const override { return in.size(); }
    std::uint8_t take() override
    {
        if (in.empty()) {
            ++takenBeyond;
            return 0;
        }
        const std::uint8_t b = in.front();
        in.pop_front();
        return b;
    }
    void discardInput() override { in.clear(); }
    LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        if (in.size() >= n)
            return LinkStatus::Ok;
        if (failed)
            return LinkStatus::Failed;
        if (timeoutMs >= 0 && timeoutMs <= 10 && ticks < 5000) {
            // A synchronisation tick: time passes.
            ++ticks;
            if (onTick)
                onTick(ticks);
            return in.size() >= n ? LinkStatus::Ok : LinkStatus::TimedOut;
        }
        return LinkStatus::Stopped;
    }
    void pause(int) override {}
    bool stopRequested() override { return false; }
    LinkStatus setSpeed(int) override { return LinkStatus::Ok; }
    LinkStatus setParity(Parity) override { return LinkStatus::Ok; }
    LinkStatus setDtr(bool) override { return LinkStatus::Ok; }
    LinkStatus setRts(bool) override { return LinkStatus::Ok; }
    // Time passes only in synchronisation ticks.
    std::uint32_t nowMs() const override { return std::uint32_t(ticks) * 10; }

    void queue(const std::vector<std::uint8_t>& bytes) { in.insert(in.end(), bytes.begin(), bytes.end()); }
};

class Notes : public RunEvents {
public:
    std::vector<Note> all;
    void note(const Note& n) override { all.push_back(n); }
    int count(NoteKind k) const
    {
        int c = 0;
        for (const Note& n : all)
            c += n.kind == k;
        return c;
    }
    std::vector<std::uint32_t> values(NoteKind k) const
    {
        std::vector<std::uint32_t> v;
        for (const Note& n : all)
            if (n.kind == k)
                v.push_back(n.value);
        return v;
    }
};

std::vector<std::uint8_t> targetFrame(const std::vector<std::uint8_t>& payload, std::uint8_t end = 0x16)
{
    const std::size_t length = payload.size() + 6;
    std::vector<std::uint8_t> f = {0x46, 0xB9, 0x68, std::uint8_t(length >> 8), std::uint8_t(length)};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum = std::uint16_t(sum + f[i]);
    f.insert(f.end(), {std::uint8_t(sum >> 8), std::uint8_t(sum), end});
    return f;
}

// A status payload of n bytes with the frequency in bytes 8 to 11 when they fit.
std::vector<std::uint8_t> statusPayload(std::size_t n, std::uint32_t hz = 11059200)
{
    std::vector<std::uint8_t> p(n, 0x00);
    if (n > 0)
        p[0] = 0x50;
    for (std::size_t i = 0; i < 4 && 8 + i < n; ++i)
        p[8 + i] = std::uint8_t(hz >> (24 - 8 * i));
    return p;
}

HexImage image(std::size_t n, std::uint8_t seed = 1)
{
    HexImage im;
    im.bytes.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        im.bytes[i] = std::uint8_t(seed + i * 7);
    im.length = std::uint32_t(n);
    return im;
}

// A well-behaved part: the status frame after the first 0x7F, then answers to every
// command (answers can be replaced per command code).
struct Part {
    ScriptLink& link;
    std::vector<std::uint8_t> status = targetFrame(statusPayload(14));
    std::map<std::uint8_t, std::vector<std::uint8_t>> answers;
    bool sentStatus = false;

    explicit Part(ScriptLink& l) : link(l)
    {
        answers[0x01] = targetFrame({0x01});
        answers[0x05] = targetFrame({0x05});
        answers[0x03] = targetFrame({0x03, 0, 0, 0, 0, 0, 0, 0});
        answers[0x22] = targetFrame({0x22, 0x54});
        answers[0x02] = targetFrame({0x02, 0x54});
        link.onWrite = [this](const std::vector<std::uint8_t>& w) {
            if (w.size() == 1 && w[0] == 0x7F) {
                if (!sentStatus) {
                    sentStatus = true;
                    link.queue(status);
                }
                return;
            }
            if (w.size() > 5)
                link.queue(answers[w[5]]);
        };
    }
};

} // namespace

TEST(StcEngine, HostFramesByteForByte)
{
    EXPECT_EQ(stc::commandFrame(stc::kSpeedCommand, 0xE8),
              (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0E, 0x01, 0x63, 0x40, 0xFF, 0xE8, 0x00, 0x00, 0xC3,
                                         0x03, 0xC6, 0x16}));
    EXPECT_EQ(stc::commandFrame(stc::kPrepareCommand),
              (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0B, 0x05, 0x00, 0x00, 0x5A, 0xA5, 0x01, 0x79, 0x16}));
    EXPECT_EQ(stc::commandFrame(stc::kEraseCommand),
              (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x5A, 0xA5, 0x01, 0x77, 0x16}));
    const auto speeds = std::vector<std::pair<int, std::uint8_t>>{{115200, 0xD0}, {230400, 0xE8}, {460800, 0xF4}};
    for (const auto& [rate, byte] : speeds) {
        ASSERT_NE(stc::speedFor(rate), nullptr);
        EXPECT_EQ(stc::speedFor(rate)->speedByte, byte);
    }
    EXPECT_EQ(stc::speedFor(9600), nullptr);

    // A block of an image of 129 bytes at offset 128: one image byte, then 0xFF fill.
    const HexImage im = image(129);
    const auto f = stc::blockFrame(im, 128, 0x02);
    ASSERT_EQ(f.size(), 141u);
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 10),
              (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x8B, 0x02, 0x00, 0x80, 0x5A, 0xA5}));
    EXPECT_EQ(f[10], im.bytes[128]);
    for (std::size_t i = 11; i < 138; ++i)
        ASSERT_EQ(f[i], 0xFF) << i;
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < 138; ++i)
        sum = std::uint16_t(sum + f[i]);
    EXPECT_EQ(f[138], sum >> 8);
    EXPECT_EQ(f[139], sum & 0xFF);
    EXPECT_EQ(f[140], 0x16);
}

TEST(StcEngine, WholeRunSendsTheStepsInOrder)
{
    ScriptLink link;
    Part part(link);
    Notes notes;
    StcOptions o;
    o.speedByte = 0xF4;
    const HexImage im = image(129);
    ASSERT_EQ(StcEngine(link, notes, o).run(im), Outcome::Finished);

    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t syncs = 0;
    for (const auto& w : link.writes)
        if (w.size() == 1 && w[0] == 0x7F)
            ++syncs;
        else
            frames.push_back(w);
    EXPECT_EQ(syncs, 1u);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], stc::commandFrame(stc::kSpeedCommand, 0xF4));
    EXPECT_EQ(frames[1], stc::commandFrame(stc::kPrepareCommand));
    EXPECT_EQ(frames[2], stc::commandFrame(stc::kEraseCommand));
    EXPECT_EQ(frames[3], stc::blockFrame(im, 0, 0x22));
    EXPECT_EQ(frames[4], stc::blockFrame(im, 128, 0x02));
    EXPECT_EQ(notes.values(NoteKind::Frequency), (std::vector<std::uint32_t>{11059200}));
    EXPECT_EQ(notes.values(NoteKind::BlockAnswered), (std::vector<std::uint32_t>{0, 128}));
    EXPECT_EQ(notes.values(NoteKind::BlockPhaseEnd), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(notes.count(NoteKind::SyncNoise), 0);
    EXPECT_EQ(link.takenBeyond, 0);
}

TEST(StcEngine, SynchronisationTicks)
{
    // 0x7F on every second 10 ms tick; the part answers only after power-on (tick 50).
    ScriptLink link;
    Part part(link);
    part.sentStatus = true;  // off: the 0x7F bytes get nothing
    link.onTick = [&](int t) {
        if (t == 50)
            link.queue(part.status);
    };
    Notes notes;
    StcEngine engine(link, notes);
    EXPECT_EQ(engine.synchronise(), std::nullopt);
    EXPECT_EQ(notes.count(NoteKind::SyncSent), 24);  // ticks 2, 4, ... 48
    EXPECT_EQ(engine.frequency(), 11059200u);
}

TEST(StcEngine, SynchronisationHasNoLimitAndStopsOnRequest)
{
    ScriptLink link;  // nothing ever answers; the link stops after 5000 ticks
    Notes notes;
    EXPECT_EQ(StcEngine(link, notes).synchronise(), Outcome::UserAbort);
    // The count starts again after 2000 ticks instead of giving up.
    EXPECT_GT(notes.count(NoteKind::SyncSent), 2400);
}

TEST(StcEngine, WhatComesBeforeTheStatusFrame)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before;  // received before the good status frame
        int noise;                         // "First ack error" lines
        bool lastIsGood = true;            // a good frame follows
    };
    const auto good = targetFrame(statusPayload(14));
    auto concat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 0},
        {"noise bytes", {0x00, 0x55, 0xFF}, 3},
        // A header that goes wrong: only its 0x46 is dropped, and every byte after it
        // that cannot begin a frame counts on its own.
        {"wrong direction byte", {0x46, 0xB9, 0x6A, 0x00}, 4},
        {"wrong start byte 2", {0x46, 0x00, 0x68, 0x00}, 4},
        // The length says 10: four payload bytes, no room for the frequency. The frame
        // is taken whole and counts as one error.
        {"payload of 4", targetFrame(statusPayload(4)), 1},
        {"payload of 11", targetFrame(statusPayload(11)), 1},
        // Length below 6: no frame; the bytes after its 0x46 are looked at afresh.
        {"length 3", {0x46, 0xB9, 0x68, 0x00, 0x03, 0x00, 0x6B, 0x16}, 8},
        {"length 0", {0x46, 0xB9, 0x68, 0x00, 0x00}, 5},
        {"noise then a short frame", concat({0x12}, targetFrame(statusPayload(0))), 2},
    };
    for (const Case& c : cases) {
        ScriptLink link;
        link.queue(c.before);
        link.queue(good);
        Notes notes;
        StcEngine engine(link, notes);
        EXPECT_EQ(engine.synchronise(), std::nullopt) << c.name;
        EXPECT_EQ(notes.count(NoteKind::SyncNoise), c.noise) << c.name;
        EXPECT_EQ(notes.values(NoteKind::Frequency), (std::vector<std::uint32_t>{11059200})) << c.name;
        EXPECT_TRUE(link.in.empty()) << c.name;
        EXPECT_EQ(link.takenBeyond, 0) << c.name;
    }
}

TEST(StcEngine, StatusFrameLength)
{
    // Length 0x14: the frequency comes from payload bytes 8 to 11 whatever follows; a
    // longer payload works too.
    struct Case {
        std::vector<std::uint8_t> frame;
        std::uint32_t hz;
    };
    const std::vector<Case> cases = {
        {targetFrame(statusPayload(14, 12000000)), 12000000},
        {targetFrame(statusPayload(12, 0x01020304)), 0x01020304},
        {targetFrame(statusPayload(40, 33177600)), 33177600},
    };
    for (const Case& c : cases) {
        ScriptLink link;
        link.queue(c.frame);
        Notes notes;
        StcEngine engine(link, notes);
        EXPECT_EQ(engine.synchronise(), std::nullopt);
        EXPECT_EQ(notes.values(NoteKind::Frequency), (std::vector<std::uint32_t>{c.hz}));
        EXPECT_EQ(engine.frequency(), c.hz);
        EXPECT_EQ(notes.count(NoteKind::SyncNoise), 0);
    }
}

// Stray bytes in the same burst as the status frame, and the part never sends it again
// (it waits for the host's first frame): the frame is found among them and the whole
// run goes through.
TEST(StcEngine, StrayBytesRightBeforeTheStatusFrame)
{
    const auto good = targetFrame(statusPayload(14));
    auto repeat = [](std::vector<std::uint8_t> unit, std::size_t n) {
        std::vector<std::uint8_t> v;
        while (v.size() < n)
            v.push_back(unit[v.size() % unit.size()]);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stray;
    };
    const std::vector<Case> cases = {
        {"lone 46", {0x46}},
        {"46 B9", {0x46, 0xB9}},
        {"00 46 B9", {0x00, 0x46, 0xB9}},
        {"7 with a 46 last", {0xFF, 0x00, 0x55, 0x7F, 0x12, 0x68, 0x46}},
        {"8 with a 46 inside", {0x46, 0x00, 0xFF, 0x46, 0xB9, 0x00, 0x16, 0x55}},
        {"12 of 46", repeat({0x46}, 12)},
        {"40 of 46 B9 68", repeat({0x46, 0xB9, 0x68}, 40)},
        // A header whose length reaches into the real frame: its end byte is wrong.
        {"header of 20", {0x46, 0xB9, 0x68, 0x00, 0x14}},
        // A header that announces more than ever comes: its rest is waited for, then
        // given up, and the real frame is inside what came.
        {"header of 255", {0x46, 0xB9, 0x68, 0x00, 0xFF}},
        {"a 46 B9 68 00 header cut", {0x46, 0xB9, 0x68, 0x00}},
    };
    for (const Case& c : cases) {
        ScriptLink link;
        Part part(link);
        part.status = c.stray;
        part.status.insert(part.status.end(), good.begin(), good.end());
        Notes notes;
        EXPECT_EQ(StcEngine(link, notes).run(image(300)), Outcome::Finished) << c.name;
        EXPECT_EQ(notes.values(NoteKind::Frequency), (std::vector<std::uint32_t>{11059200})) << c.name;
        EXPECT_EQ(notes.count(NoteKind::Connected), 1) << c.name;
        EXPECT_GE(notes.count(NoteKind::SyncNoise) + notes.count(NoteKind::FrameEndWrong)
                      + notes.count(NoteKind::FrameCut),
                  1)
            << c.name;
        EXPECT_EQ(link.takenBeyond, 0) << c.name;
    }
}

// A status frame that is broken is refused. The part has answered, so the wait is no
// longer open-ended: a good frame within the limit connects, else the run ends.
TEST(StcEngine, BrokenStatusFrameIsRefusedAndEndsTheWait)
{
    const auto good = targetFrame(statusPayload(14, 12000000));
    const auto badEnd = targetFrame(statusPayload(14, 12000000), 0x17);
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 9);
    const auto tooShort = targetFrame(statusPayload(4));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> first;  // answer to the first 0x7F
        bool sentAgain;                   // the part answers the next 0x7F with a good frame
        std::optional<Outcome> end;
        NoteKind why;
        std::uint32_t value, value2;
    };
    const std::vector<Case> cases = {
        {"end byte 17, never again", badEnd, false, Outcome::DataCheckError, NoteKind::FrameEndWrong, 0x17, 0},
        {"end byte 17, then good", badEnd, true, std::nullopt, NoteKind::FrameEndWrong, 0x17, 0},
        {"end byte 00, never again", targetFrame(statusPayload(20), 0x00), false, Outcome::DataCheckError,
         NoteKind::FrameEndWrong, 0x00, 0},
        {"cut after 9 bytes", cut, false, Outcome::DataCheckError, NoteKind::FrameCut, 9, 22},
        {"cut, then good", cut, true, std::nullopt, NoteKind::FrameCut, 9, 22},
        {"no room for the frequency", tooShort, false, Outcome::DataCheckError, NoteKind::SyncNoise, 0, 0},
    };
    for (const Case& c : cases) {
        ScriptLink link;
        Notes notes;
        int syncs = 0;
        link.onWrite = [&](const std::vector<std::uint8_t>& w) {
            if (w.size() == 1 && w[0] == 0x7F) {
                ++syncs;
                if (syncs == 1)
                    link.queue(c.first);
                else if (syncs == 2 && c.sentAgain)
                    link.queue(good);
            }
        };
        StcEngine engine(link, notes);
        EXPECT_EQ(engine.synchronise(), c.end) << c.name;
        bool named = false;
        for (const Note& n : notes.all)
            named = named || (n.kind == c.why && n.value == c.value && n.value2 == c.value2);
        EXPECT_TRUE(named) << c.name;
        if (c.end) {
            EXPECT_EQ(notes.count(NoteKind::Frequency), 0) << c.name;
            EXPECT_EQ(engine.frequency(), 0u) << c.name;
            // Within the limit after the broken frame (and the wait for a cut frame's rest).
            const StcOptions o;
            EXPECT_LE(link.ticks * 10, o.frameRestMs + o.brokenFrameLimitMs + 100) << c.name;
            EXPECT_GE(link.ticks * 10, o.brokenFrameLimitMs) << c.name;
        } else {
            EXPECT_EQ(notes.values(NoteKind::Frequency), (std::vector<std::uint32_t>{12000000})) << c.name;
        }
        EXPECT_EQ(link.takenBeyond, 0) << c.name;
    }
}

// Noise alone is not a broken frame: the wait for the power-on stays open-ended.
TEST(StcEngine, NoiseAloneNeverEndsTheWait)
{
    for (const auto& noise : std::vector<std::vector<std::uint8_t>>{{0x00, 0x46}, {0x46, 0xB9, 0x68}, {0x55}}) {
        ScriptLink link;
        link.onTick = [&](int t) {
            if (t % 300 == 0)
                link.queue(noise);
        };
        Notes notes;
        EXPECT_EQ(StcEngine(link, notes).synchronise(), Outcome::UserAbort);  // the link stops at 5000 ticks
        EXPECT_GT(notes.count(NoteKind::SyncNoise), 10);
        EXPECT_EQ(notes.count(NoteKind::FrameCut) + notes.count(NoteKind::FrameEndWrong), 0);
        EXPECT_EQ(link.takenBeyond, 0);
    }
}

TEST(StcEngine, CutStatusFrameIsNeverReadBeyond)
{
    // Every prefix of a status frame: the engine waits for the rest and takes only what
    // is there. Up to the length byte it is noise (the wait goes on until the user
    // stops); with the header whole it is a frame cut short, and the wait ends.
    const auto frame = targetFrame(statusPayload(14));
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        ScriptLink link;
        link.queue(std::vector<std::uint8_t>(frame.begin(), frame.begin() + std::ptrdiff_t(cut)));
        Notes notes;
        EXPECT_EQ(StcEngine(link, notes).synchronise(), cut < 5 ? Outcome::UserAbort : Outcome::DataCheckError)
            << cut;
        EXPECT_EQ(link.takenBeyond, 0) << cut;
        EXPECT_EQ(notes.count(NoteKind::Connected), 0);
        EXPECT_EQ(notes.count(NoteKind::FrameCut), cut < 5 ? 0 : 1) << cut;
    }
}

TEST(StcEngine, DataCheckAtEachAnswer)
{
    struct Case {
        const char* name;
        std::uint8_t command;
        std::vector<std::uint8_t> answer;
        std::size_t framesWritten;  // frames out before the run ends
    };
    const std::vector<Case> cases = {
        {"speed: first byte", 0x01, {0x45, 0xB9, 0x68, 0x00, 0x07, 0x01, 0x00, 0x70, 0x16}, 1},
        {"speed: echo", 0x01, targetFrame({0x02}), 1},
        {"command 05: first byte", 0x05, {0x00, 0xB9, 0x68, 0x00, 0x07, 0x05, 0x00, 0x74, 0x16}, 2},
        {"command 05: echo", 0x05, targetFrame({0x01}), 2},
        {"erase: first byte", 0x03, std::vector<std::uint8_t>(16, 0xEE), 3},
        {"erase: echo", 0x03, targetFrame({0x02, 0, 0, 0, 0, 0, 0, 0}), 3},
        {"first block: first byte", 0x22, {0x47, 0xB9, 0x68, 0x00, 0x08, 0x22, 0x54, 0x00, 0xE6, 0x16}, 4},
        {"second block: first byte", 0x02, {0x00, 0x46, 0xB9, 0x68, 0x00, 0x08, 0x02, 0x54, 0x00, 0xC6}, 5},
    };
    for (const Case& c : cases) {
        ScriptLink link;
        Part part(link);
        part.answers[c.command] = c.answer;
        Notes notes;
        EXPECT_EQ(StcEngine(link, notes).run(image(300)), Outcome::DataCheckError) << c.name;
        std::size_t frames = 0;
        for (const auto& w : link.writes)
            frames += w.size() > 1;
        EXPECT_EQ(frames, c.framesWritten) << c.name;
        EXPECT_EQ(link.takenBeyond, 0) << c.name;
    }
}

TEST(StcEngine, ShortAnswersAreWaitedForNotReadBeyond)
{
    // Answers cut short: the engine waits (the user stops) and reads nothing that is not there.
    for (const std::uint8_t command : {0x01, 0x05, 0x03, 0x22}) {
        ScriptLink link;
        Part part(link);
        part.answers[command].resize(4);
        Notes notes;
        EXPECT_EQ(StcEngine(link, notes).run(image(200)), Outcome::UserAbort) << int(command);
        EXPECT_EQ(link.takenBeyond, 0);
    }
}

TEST(StcEngine, NothingIsWrittenAfterAFailedWrite)
{
    // Write 0 is the first 0x7F (cannot connect); later ones are frames (serial error).
    for (int failing = 0; failing < 6; ++failing) {
        ScriptLink link;
        Part part(link);
        link.failWriteNumber = failing;
        Notes notes;
        const Outcome o = StcEngine(link, notes).run(image(300));
        EXPECT_EQ(o, failing == 0 ? Outcome::CannotConnect : Outcome::SerialError) << failing;
        EXPECT_EQ(notes.count(NoteKind::SyncWriteFailed), failing == 0 ? 1 : 0);
        EXPECT_EQ(link.writesAfterFail, 0) << failing;
        EXPECT_EQ(notes.count(NoteKind::BlockPhaseEnd), 0);
    }
}

TEST(StcEngine, ImagesBeyondSixtyFourKilobytesAreRefusedBeforeAnyByte)
{
    ScriptLink link;
    Part part(link);
    Notes notes;
    EXPECT_EQ(StcEngine(link, notes).run(image(64 * 1024 + 1)), Outcome::ImageRefused);
    EXPECT_TRUE(link.writes.empty());

    // Exactly 64 KB is the largest: 512 blocks, the last at offset 0xFF80.
    ScriptLink full;
    Part fullPart(full);
    Notes fullNotes;
    EXPECT_EQ(StcEngine(full, fullNotes).run(image(64 * 1024)), Outcome::Finished);
    const auto offsets = fullNotes.values(NoteKind::BlockAnswered);
    ASSERT_EQ(offsets.size(), 512u);
    EXPECT_EQ(offsets.back(), 0xFF80u);
}

TEST(StcEngine, EmptyImageWritesNoBlockAndFinishes)
{
    ScriptLink link;
    Part part(link);
    Notes notes;
    HexImage empty;
    EXPECT_EQ(StcEngine(link, notes).run(empty), Outcome::Finished);
    EXPECT_EQ(notes.count(NoteKind::BlockAnswered), 0);
    EXPECT_EQ(notes.values(NoteKind::BlockPhaseEnd), (std::vector<std::uint32_t>{0}));
}
