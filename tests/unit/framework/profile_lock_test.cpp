#include "framework/profile_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>

#include "framework/app.h"
#include "support/fake_runtime.h"
#include "support/small_disk.h"
#include "support/test_folder.h"

namespace {

using namespace std::chrono_literals;

class ProfileLockTest : public ::testing::Test {
  protected:
    static fw::ProfileLock hold(const std::filesystem::path& dir) {
        auto claim = fw::ProfileClaim::claim(dir, 0ms);
        EXPECT_TRUE(claim.ok()) << claim.error();
        EXPECT_TRUE(claim->lock.has_value());
        EXPECT_FALSE(claim->unwritable);
        return std::move(*claim->lock);
    }

    // A second claim, on a thread of its own, while this thread answers for `holder`.
    static fw::Result<fw::ProfileClaim> claim_beside(const std::filesystem::path& dir,
                                                     const std::function<void()>& answer, int fd,
                                                     const fw::Launch& launch = {}) {
        auto later = std::async(std::launch::async,
                                [&] { return fw::ProfileClaim::claim(dir, 30s, launch); });
        pollfd waiting{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 30'000), 1);
        answer();
        return later.get();
    }

    test_support::TestFolder m_folder;
    // Must stay below m_folder: members are initialised in order of declaration, and this one
    // reads the folder's path.
    const std::filesystem::path m_root = m_folder.path();
};

TEST_F(ProfileLockTest, ALaterClaimHandsOverOnceTheHolderAnswersAndTakesOverOnceItIsGone) {
    // The second folder's path is too long for a socket address.
    for (const std::filesystem::path& dir :
         {m_root / "profile", m_root / std::string(120, 'p') / "profile"}) {
        SCOPED_TRACE(dir.string());
        std::optional<fw::ProfileLock> holder = hold(dir);
        int launches = 0;
        auto later = claim_beside(
            dir, [&] { holder->answer_launches([&](const fw::Launch&) { ++launches; }); },
            holder->socket_fd());
        ASSERT_TRUE(later.ok()) << later.error();
        EXPECT_FALSE(later->lock.has_value());
        EXPECT_EQ(launches, 1);

        holder.reset();
        auto next = fw::ProfileClaim::claim(dir, 0ms);
        ASSERT_TRUE(next.ok()) << next.error();
        EXPECT_TRUE(next->lock.has_value());
    }
}

TEST_F(ProfileLockTest, TheHolderGetsWhatALaterLaunchHandsOver) {
    const auto dir = m_root / "profile";
    fw::ProfileLock holder = hold(dir);
    struct Case {
        fw::Launch sent;
        fw::Launch received;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{{"velmora://auth/callback?code=abc"}, "token-1"},
              {{"velmora://auth/callback?code=abc"}, "token-1"}},
             {{{"a", "b"}, ""}, {{"a", "b"}, ""}},
             // Bytes that are not UTF-8 travel replaced, never as a broken message.
             {{{"velmora://x\xff"}, "t\xfe"}, {{"velmora://x\xef\xbf\xbd"}, "t\xef\xbf\xbd"}},
             {{{std::string(20000, 'p')}, "long"}, {{std::string(20000, 'p')}, "long"}},
         }) {
        std::vector<fw::Launch> got;
        auto later = claim_beside(
            dir,
            [&] {
                holder.answer_launches([&](const fw::Launch& launch) { got.push_back(launch); });
            },
            holder.socket_fd(), c.sent);
        ASSERT_TRUE(later.ok()) << later.error();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].arguments, c.received.arguments);
        EXPECT_EQ(got[0].activation_token, c.received.activation_token);
    }

    // A knock that sends something else is answered as a launch that asks for the window alone.
    for (const std::string& message :
         {std::string("not json"), std::string(R"({"arguments":"x","activation_token":7})")}) {
        fw::UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (dir / "instance.socket").c_str());
        ASSERT_EQ(::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(peer.get(), message.data(), message.size(), 0), ssize_t(message.size()));
        ASSERT_EQ(::shutdown(peer.get(), SHUT_WR), 0);
        std::vector<fw::Launch> got;
        holder.answer_launches([&](const fw::Launch& launch) { got.push_back(launch); });
        ASSERT_EQ(got.size(), 1u) << message;
        EXPECT_TRUE(got[0].arguments.empty());
        EXPECT_EQ(got[0].activation_token, "");
        char answer = 0;
        EXPECT_EQ(::recv(peer.get(), &answer, 1, 0), 1);
    }
}

TEST_F(ProfileLockTest, ASocketLeftByAnEndedHolderIsReplaced) {
    const auto dir = m_root / "profile";
    std::filesystem::create_directories(dir);
    {
        // A process that listened there and ended: its socket file stays, nobody listens.
        fw::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (dir / "instance.socket").c_str());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    fw::ProfileLock holder = hold(dir);
    int launches = 0;
    auto later = claim_beside(
        dir, [&] { holder.answer_launches([&](const fw::Launch&) { ++launches; }); },
        holder.socket_fd());
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later->lock.has_value());
    EXPECT_EQ(launches, 1);
}

TEST_F(ProfileLockTest, AHolderThatNeverAnswersFailsTheClaim) {
    const auto dir = m_root / "profile";
    std::filesystem::create_directories(dir);
    // The lock is taken, but nobody listens on the socket.
    fw::UniqueFd lock(::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    auto claim = fw::ProfileClaim::claim(dir, 200ms);
    ASSERT_FALSE(claim.ok());
    EXPECT_EQ(claim.error(), "the profile " + dir.string() +
                                 " is in use by another process, which does not answer");

    // A folder that cannot be made.
    { std::ofstream(m_root / "file") << "x"; }
    auto refused = fw::ProfileClaim::claim(m_root / "file" / "profile", 0ms);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("cannot create the profile folder " +
                                            (m_root / "file" / "profile").string()))
        << refused.error();
}

// A profile on a read-only disk (a home remounted read-only) is claimed without a lock and says
// why: nothing there can be kept or spoiled. Both a folder that is there and one still to be made.
TEST_F(ProfileLockTest, AReadOnlyProfileIsClaimedWithoutALock) {
    const auto disk_folder = m_root / "disk";
    std::filesystem::create_directories(disk_folder);
    auto disk = test_support::SmallDisk::mount(disk_folder, "64k",
                                               test_support::SmallDisk::Writes::Refused);
    ASSERT_TRUE(disk.ok()) << disk.error();
    for (const auto& dir : {disk_folder, disk_folder / "profile"}) {
        auto claim = fw::ProfileClaim::claim(dir, 0ms);
        ASSERT_TRUE(claim.ok()) << claim.error();
        EXPECT_FALSE(claim->lock) << dir;
        EXPECT_EQ(claim->unwritable, "Read-only file system") << dir;
    }
}

TEST_F(ProfileLockTest, TheApplicationAnswersLaterLaunchesFromItsEventLoop) {
    const auto dir = m_root / "profile";
    test_support::FakeRuntime* runtime = nullptr;
    std::vector<std::string> launched_with;
    auto app = fw::Builder(test_support::fake_runtime(runtime))
                   .single_instance(hold(dir),
                                    [&](const fw::AppHandle& handle, const fw::Launch&) {
                                        launched_with.push_back(handle.config().identifier);
                                    })
                   .build([] {
                       fw::Context context;
                       context.config.identifier = "com.example.single";
                       return context;
                   }());
    ASSERT_TRUE(app.ok()) << app.error();
    ASSERT_EQ(runtime->fd_watches.size(), 1u);
    const auto& [fd, on_readable] = runtime->fd_watches.front();
    auto later = claim_beside(dir, on_readable, fd);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later->lock.has_value());
    EXPECT_EQ(launched_with, std::vector<std::string>{"com.example.single"});

    // The application's end releases the profile.
    app = fw::error("gone");
    auto next = fw::ProfileClaim::claim(dir, 0ms);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_TRUE(next->lock.has_value());
}

}  // namespace
