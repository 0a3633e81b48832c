/*
 * Runs a real camsvc child per test, with its config files in a temporary IPC root, and
 * initialises the SDK against it. SetUp writes the config, starts camsvc and waits for its
 * listening line, then calls Init; TearDown calls DeInit before stopping camsvc. A Collector
 * receives SDK callbacks on whatever thread delivers them. It appends to mutex-guarded vectors and
 * notifies one condition variable, on which every Wait method blocks with a timeout. Ctl and
 * CtlGet speak the text control protocol over the socket in the same root. The free helpers split
 * H.264 access units and read or write 32-bit words of records.
 */
#include "camsvc_fixture.h"

#include <algorithm>
#include <cstring>

#include "control_socket.h"
#include "service.h"

namespace platform_test {

void CamsvcTest::SetUp()
{
    // The free port goes into the config, so camsvc listens there and Login connects to the same
    // port.
    port_ = vrtest::FreeTcpPort();
    vrtest::WriteFile(ConfPath("config_net.ini"), "[netsvr]\nhttpport = " + std::to_string(port_) + "\n");
    // Quoted values, a comment line and an empty username cover the config parser's edge cases.
    vrtest::WriteFile(ConfPath("config_user.ini"),
                      "; accounts of the camera\n"
                      "[user0]\nusername = admin\npassword = secret\nauthtype = 15\n"
                      "[user1]\nusername = \"guest\"\npassword = \"guest1\"\nauthtype = 3\n"
                      "[user2]\nusername = \npassword = \nauthtype = 1\n");
    // Init follows StartCamsvc, which only returns once camsvc has printed its listening line.
    StartCamsvc();
    ASSERT_EQ(VR_NET_DEV_Init(), VR_NET_DEV_OK);
}

void CamsvcTest::TearDown()
{
    // DeInit comes before Stop so the SDK drops its connections before the server exits. The
    // collectors in the deque are only destroyed after this, so no late callback reaches a dead
    // Collector.
    VR_NET_DEV_DeInit();
    StopCamsvc();
}

void CamsvcTest::StartCamsvc(const std::vector<std::string> &extra)
{
    std::vector<std::string> argv = {vrtest::BinPath("camsvc").string(), "--media",
                                     vrtest::DataPath("").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Each start gets its own numbered log (camsvc1.log, camsvc2.log, …), so a restart inside a
    // test keeps the earlier output.
    const auto log = dir_.path() / ("camsvc" + std::to_string(++starts_) + ".log");
    // IPC_ROOT points camsvc at this test's directory; Ctl and ConfPath use the same root.
    ASSERT_TRUE(cam_.Start(argv, {{"IPC_ROOT", dir_.path().string()}}, log));
    ASSERT_TRUE(cam_.WaitForOutput("camsvc: listening on")) << cam_.Output();
}

void CamsvcTest::StopCamsvc()
{
    // A pid of 0 or less means no process was started, so there is nothing to stop.
    if (cam_.pid() > 0) {
        EXPECT_EQ(cam_.Stop(), 0) << cam_.Output();
    }
}

int CamsvcTest::Login(const char *user, const char *password)
{
    int handle = 0;
    // EXPECT rather than ASSERT, because ASSERT cannot return a value. A failed login marks the
    // test failed and yields handle 0.
    EXPECT_EQ(VR_NET_DEV_Login(&handle, user, password, "127.0.0.1", port_), VR_NET_DEV_OK);
    EXPECT_NE(handle, 0);
    return handle;
}

Collector &CamsvcTest::Collect(int handle)
{
    // A deque builds the Collector in place and never moves existing elements on emplace_back.
    // References handed out earlier, and the this pointers given to the SDK, therefore stay valid.
    Collector &c = collectors_.emplace_back();
    c.Attach(handle);
    return c;
}

std::string CamsvcTest::Ctl(const std::string &line)
{
    std::string answer;
    EXPECT_TRUE(camsvc::ControlRequest(camsvc::ControlPath(dir_.path().string()), line, &answer)) << line;
    // Strips every trailing newline, not just one.
    while (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return answer;
}

std::vector<uint8_t> CamsvcTest::CtlGet(uint32_t code, uint32_t key)
{
    const std::string answer = Ctl("get " + std::to_string(code) + " " + std::to_string(key));
    std::vector<uint8_t> rec;
    // rfind from position 0 is a starts-with test for "ok ".
    if (answer.rfind("ok ", 0) != 0) {
        ADD_FAILURE() << "get " << code << ": " << answer;
        return rec;
    }
    // Reads hex pairs after "ok "; for example "ok 0a01" gives {0x0a, 0x01}. An odd trailing
    // character is ignored.
    for (size_t i = 3; i + 1 < answer.size(); i += 2) {
        rec.push_back(static_cast<uint8_t>(std::stoul(answer.substr(i, 2), nullptr, 16)));
    }
    return rec;
}

int Collector::OnStream(int /*handle*/, int type, unsigned char *data, int len, void *user)
{
    auto *self = static_cast<Collector *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Anything other than a frame, or shorter than the 16-byte header, sets badType and is
    // dropped.
    if (type != VR_NET_DEV_STREAM_FRAME || len < 16) {
        self->badType = true;
        return 0;
    }
    Frame f;
    // memcpy avoids unaligned reads; the header words are taken in host byte order.
    std::memcpy(&f.magic, data, 4);
    std::memcpy(&f.length, data + 4, 4);
    std::memcpy(&f.timeMs, data + 8, 4);
    std::memcpy(&f.flag, data + 12, 4);
    // The payload is everything after the header whatever length claims, so tests can compare the
    // two.
    f.payload.assign(data + 16, data + len);
    f.arrived = std::chrono::steady_clock::now();
    self->frames_.push_back(std::move(f));
    // Wakes every waiter; each one rechecks its own predicate.
    self->changed_.notify_all();
    return 0;
}

int Collector::OnData(int /*handle*/, int type, void *user)
{
    auto *self = static_cast<Collector *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->alarms_.push_back(type);
    self->changed_.notify_all();
    return 0;
}

int Collector::OnEvent(int /*handle*/, int event, void *user)
{
    auto *self = static_cast<Collector *>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back(event);
    self->changed_.notify_all();
    return 0;
}

void Collector::Attach(int handle)
{
    // In a void helper, a failed ASSERT returns early, leaving the remaining callbacks unset.
    ASSERT_EQ(VR_NET_DEV_SetStreamCallBack(handle, &Collector::OnStream, this), VR_NET_DEV_OK);
    ASSERT_EQ(VR_NET_DEV_SetDataCallBack(handle, &Collector::OnData, this, 0), VR_NET_DEV_OK);
    ASSERT_EQ(VR_NET_DEV_SetEventCallBack(handle, &Collector::OnEvent, this), VR_NET_DEV_OK);
}

bool Collector::WaitFrames(const std::function<bool(const std::vector<Frame> &)> &pred,
                           std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so it must not call Frames or any other locking member.
    // The result is the predicate's value when the wait ends.
    return changed_.wait_for(lock, timeout, [&] { return pred(frames_); });
}

bool Collector::WaitVideo(size_t count, std::chrono::milliseconds timeout)
{
    return WaitFrames(
        [&](const std::vector<Frame> &frames) {
            size_t n = 0;
            for (const Frame &f : frames) {
                n += f.video() ? 1 : 0;
            }
            return n >= count;
        },
        timeout);
}

bool Collector::WaitAlarms(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return alarms_.size() >= count; });
}

bool Collector::WaitEvent(int event, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(
        lock, timeout, [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
}

std::vector<Frame> Collector::Frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can read it while callbacks keep appending.
    return frames_;
}

std::vector<Frame> Collector::Video()
{
    std::vector<Frame> out;
    // Frames returns a temporary copy, so moving frames out of it leaves the collector untouched.
    for (Frame &f : Frames()) {
        if (f.video()) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<Frame> Collector::Audio()
{
    std::vector<Frame> out;
    for (Frame &f : Frames()) {
        if (f.audio()) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<int> Collector::Alarms()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return alarms_;
}

size_t Collector::FrameCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

int StartStream(int handle, uint32_t stream, uint8_t content)
{
    // Value-initialised, so every field not set below is zero.
    VR_NET_DEV_STREAM_START_S start{};
    start.u32One = 1;
    start.u32Stream = stream;
    start.u8Content = content;
    return VR_NET_DEV_StartStreamExt(handle, &start);
}

bool NalUnits(const std::vector<uint8_t> &au, std::vector<size_t> *offsets)
{
    offsets->clear();
    // An access unit must open with the 4-byte start code and hold at least one byte after it.
    if (au.size() < 5 || au[0] != 0 || au[1] != 0 || au[2] != 0 || au[3] != 1) {
        return false;
    }
    // Finds each 00 00 01 and requires a zero before it, making it a 4-byte code. For 00 00 00 01
    // 65, the match is at i=1 with au[0]=0, so offset 4 is recorded.
    for (size_t i = 0; i + 3 <= au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (i == 0 || au[i - 1] != 0) {
                return false;  // a 3-byte start code
            }
            offsets->push_back(i + 3);
            // Together with the loop's ++i, this skips the three start-code bytes.
            i += 2;
        }
    }
    return true;
}

uint32_t Word(const std::vector<uint8_t> &rec, size_t index)
{
    uint32_t v = 0;
    // Word index 2 reads bytes 8 to 11 in host order.
    std::memcpy(&v, rec.data() + index * 4, 4);
    return v;
}

void SetWord(std::vector<uint8_t> &rec, size_t index, uint32_t value)
{
    std::memcpy(rec.data() + index * 4, &value, 4);
}

}  // namespace platform_test
