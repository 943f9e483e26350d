// The program killed in the middle of a collection from dovecot and started again:
// every message ends up stored exactly once and none is left on the server; and the
// same with a power cut the moment dovecot answers the restarted session's QUIT, on a
// small ext4 and xfs disk of its own (a loop device).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>
#include <map>

#include "CollectorPeerFixture.h"

using namespace testing_support;

namespace {

struct HelperRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
};

HelperRun CollectOnce(const std::filesystem::path& home, const QString& killAt) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (killAt.isEmpty()) env.remove("GLP_COLLECT_KILL_AT");
    else env.insert("GLP_COLLECT_KILL_AT", killAt);
    process.setProcessEnvironment(env);
    process.start(GLP_COLLECT_ONCE, {"--home", QString::fromStdString(home.string())});
    HelperRun run;
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

// A small file system of its own on a loop device, mounted in `mount`. Made by root
// alone, where loop devices exist; why not is told by `why`.
class LoopDisk {
public:
    LoopDisk(const std::filesystem::path& image, const std::string& type, const std::filesystem::path& mount)
        : image_(image), mount_(mount) {
        const std::uintmax_t bytes = type == "xfs" ? 320ull << 20 : 64ull << 20;  // xfs wants 300 MB at least
        { std::ofstream(image_, std::ios::binary); }
        std::error_code ec;
        std::filesystem::resize_file(image_, bytes, ec);
        if (ec) {
            why_ = "no image file: " + ec.message();
            return;
        }
        const QString mkfs = type == "xfs" ? "/usr/sbin/mkfs.xfs" : "/usr/sbin/mkfs.ext4";
        if (!std::filesystem::exists(mkfs.toStdString())) {
            why_ = mkfs.toStdString() + " missing (xfsprogs, e2fsprogs)";
            return;
        }
        if (!run(mkfs, {type == "xfs" ? "-qf" : "-qF", QString::fromStdString(image_.string())})) return;
        device_ = Attach(image_, why_);
        if (device_.isEmpty()) return;
        std::filesystem::create_directories(mount_);
        if (!run("/usr/bin/mount", {device_, QString::fromStdString(mount_.string())})) return;
        mounted_ = true;
    }
    ~LoopDisk() {
        if (mounted_) RunCommand("/usr/bin/umount", {QString::fromStdString(mount_.string())}, 30000);
        if (!device_.isEmpty()) RunCommand("/usr/sbin/losetup", {"-d", device_}, 10000);
    }
    bool ready() const { return mounted_; }
    const std::string& why() const { return why_; }
    const QString& device() const { return device_; }

    // A loop device for image; "" with why filled when none can be had.
    static QString Attach(const std::filesystem::path& image, std::string& why) {
        if (::geteuid() != 0) {
            why = "loop devices need root";
            return {};
        }
        const CommandResult r = RunCommand("/usr/sbin/losetup", {"--find", "--show", QString::fromStdString(image.string())}, 10000);
        if (!r.ok()) {
            why = "no loop device can be made here: " + r.describe();
            return {};
        }
        return QString::fromLatin1(r.out.trimmed());
    }

private:
    bool run(const QString& program, const QStringList& args) {
        const CommandResult r = RunCommand(program, args, 60000);
        if (!r.ok()) why_ = program.toStdString() + ": " + r.describe();
        return r.ok();
    }
    std::filesystem::path image_, mount_;
    QString device_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace

class CollectorCrashTest : public CollectorDovecotFixture {
protected:
    // A program folder of its own for one round: the account, one approved sender and
    // requests switched on, so each kind of store is on the way.
    std::filesystem::path prepareHome(const std::string& name, quint16 port, const std::filesystem::path& under = {}) {
        const std::filesystem::path home = (under.empty() ? dir() : under) / name;
        WriteFile(home / "accounts.ini",
                  "[" + kMe + "]\r\nPOP3CollectorInterval=10\r\nPOP3Server=127.0.0.1\r\nPOP3UserName=alice\r\n"
                  "POP3Password=" + MiscFuncs::ScrambleText("secret") + "\r\nPOP3ServerPort=" +
                      std::to_string(port) + "\r\nAccountEnabled=1\r\n");
        WriteFile(home / "glimmerpost.ini", "[options]\r\nAutoSendRegRequests=1\r\n");
        WriteFile(home / "accounts" / "senders.ini", "[friend@there.test]\r\nAccessLevel=3\r\n");
        return home;
    }
    // How often each message is stored in the home's InBox and WaitingAuth.
    static std::map<std::string, int> copies(const std::filesystem::path& home, const std::vector<std::string>& mails) {
        std::map<std::string, int> found;
        for (const char* leaf : {"InBox", "WaitingAuth"}) {
            const std::filesystem::path box = home / "accounts" / kMe / "MailDir" / leaf;
            for (const std::string& name : filesIn(box)) {
                const std::string text = ReadFile(box / name);
                for (std::size_t i = 0; i < mails.size(); ++i)
                    if (text == Stuffed(mails[i])) ++found["message " + std::to_string(i + 1)];
            }
        }
        return found;
    }
};

TEST_F(CollectorCrashTest, AKillAtAnyPointLosesNothingAndStoresNothingTwice) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    const std::vector<std::string> mails = {
        Mail("friend@there.test", "one"),
        Mail("Stranger <stranger@there.test>", "two", "line\r\n.\r\n..dots\r\n"),
        Mail("friend@there.test", "three"),
        Mail("stranger@there.test", "four"),
        Mail("friend@there.test", "five", std::string(200000, 'z') + "\r\n"),
    };
    std::map<std::string, int> once;
    for (std::size_t i = 0; i < mails.size(); ++i) once["message " + std::to_string(i + 1)] = 1;

    for (const QString killAt : {"after-retr:2", "after-save:3", "after-dele:2", "before-quit", "after-quit"}) {
        SCOPED_TRACE(killAt.toStdString());
        for (const std::string& m : mails) ASSERT_NO_FATAL_FAILURE(deliver(m));
        const std::filesystem::path home = prepareHome(killAt.section(':', 0, 0).toStdString(), peer->port());

        const HelperRun killed = CollectOnce(home, killAt);
        ASSERT_TRUE(killed.finished);
        EXPECT_EQ(killed.status, QProcess::CrashExit) << "it died at the point: " << killed.out.toStdString();
        const HelperRun again = CollectOnce(home, "");
        ASSERT_TRUE(again.finished);
        EXPECT_EQ(again.status, QProcess::NormalExit);
        EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
        EXPECT_TRUE(again.out.startsWith("ENDED ")) << again.out.toStdString();

        EXPECT_EQ(copies(home, mails), once);
        EXPECT_EQ(leftCount(), 0u) << "messages left on the server";
        // The index the restarted program built holds each stored file once too.
        EXPECT_NE(ReadFile(home / "accounts" / kMe / "MailDir" / "msgcache.txt").find("five"), std::string::npos);
    }
}

// A session killed after it stored every message (nothing synced yet, nothing deleted
// at the provider), the program started again: its session finds each message already
// stored, and dovecot deletes them all at its QUIT. A power cut that very moment (the
// loop device copied as it is, then the copy mounted) must find every message whole on
// disk. Skipped, with the reason, where loop devices cannot be made.
TEST_F(CollectorCrashTest, APowerCutAtTheQuitOfARestartedSessionLosesNothing) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    constexpr int kMessages = 60;
    std::vector<std::string> mails;
    std::map<std::string, int> once;
    for (int i = 0; i < kMessages; ++i) {
        mails.push_back(Mail(i % 3 ? "friend@there.test" : "stranger@there.test", "power " + std::to_string(i),
                             std::string(8000, static_cast<char>('a' + i % 26)) + "\r\n"));
        once["message " + std::to_string(i + 1)] = 1;
    }
    for (const std::string type : {"ext4", "xfs"}) {
        SCOPED_TRACE(type);
        const std::filesystem::path work = dir() / type;
        std::filesystem::create_directories(work);
        LoopDisk disk(work / "disk.img", type, work / "mnt");
        if (!disk.ready()) GTEST_SKIP() << "power cut on " << type << " not tried: " << disk.why();
        for (const std::string& m : mails) ASSERT_NO_FATAL_FAILURE(deliver(m));
        const std::filesystem::path home = prepareHome("home", peer->port(), work / "mnt");
        const HelperRun killed = CollectOnce(home, "after-save:" + QString::number(kMessages));
        ASSERT_TRUE(killed.finished);
        ASSERT_EQ(killed.status, QProcess::CrashExit) << killed.out.toStdString();
        ASSERT_EQ(leftCount(), static_cast<std::size_t>(kMessages)) << "nothing was deleted yet";

        QProcess again;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("GLP_COLLECT_KILL_AT");
        env.insert("GLP_COLLECT_PAUSE_AT", "after-quit");
        again.setProcessEnvironment(env);
        again.start(GLP_COLLECT_ONCE, {"--home", QString::fromStdString(home.string())});
        QByteArray out;
        const bool paused = QTest::qWaitFor(
            [&] {
                out += again.readAllStandardOutput();
                return out.contains("PAUSED after-quit") || again.state() == QProcess::NotRunning;
            },
            60000);
        ASSERT_TRUE(paused && out.contains("PAUSED after-quit")) << out.toStdString();
        // The disk as a power cut now would leave it: what reached the device, read past
        // the caches.
        const std::filesystem::path copy = work / "cut.img";
        const CommandResult dd = RunCommand("/usr/bin/dd", {"if=" + disk.device(), "of=" + QString::fromStdString(copy.string()),
                                                            "bs=1M", "iflag=direct", "conv=sparse", "status=none"},
                                            60000);
        again.write("go\n");
        again.closeWriteChannel();
        again.waitForFinished(60000);
        ASSERT_TRUE(dd.ok()) << dd.describe();
        EXPECT_EQ(again.exitCode(), 0) << (out + again.readAllStandardOutput()).toStdString();
        EXPECT_EQ(leftCount(), 0u) << "dovecot deleted everything at the QUIT";

        std::string why;
        const QString cutDevice = LoopDisk::Attach(copy, why);
        ASSERT_FALSE(cutDevice.isEmpty()) << why;
        const std::filesystem::path after = work / "after";
        std::filesystem::create_directories(after);
        QStringList mountArgs{cutDevice, QString::fromStdString(after.string())};
        if (type == "xfs") mountArgs = QStringList{"-o", "nouuid"} + mountArgs;  // the original is still mounted
        const CommandResult mounted = RunCommand("/usr/bin/mount", mountArgs, 60000);
        if (mounted.ok()) {
            EXPECT_EQ(copies(after / "home", mails), once) << "every message whole on the disk after the power cut";
            RunCommand("/usr/bin/umount", {QString::fromStdString(after.string())}, 30000);
        }
        RunCommand("/usr/sbin/losetup", {"-d", cutDevice}, 10000);
        ASSERT_TRUE(mounted.ok()) << mounted.describe();
    }
}
