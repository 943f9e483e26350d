// The real clients (Python's smtplib and poplib, curl, swaks, fetchmail) run as child
// processes with deadlines, and the environment checks of the peers.
#include "support/PeerInternals.h"
#include "support/Peers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>

namespace testing_support {

namespace detail {

// GLP_PEERS_DIR is fixed at build time, and launch() joins each script name to this folder.
QString PeersDir() { return QStringLiteral(GLP_PEERS_DIR); }

// Every child process, client or peer, starts from the test program's environment.
QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Dropping these variables keeps the interpreter from loading modules or startup code from
    // paths outside its defaults.
    for (const char* name : {"PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE"})
        env.remove(name);
    env.insert("PYTHONDONTWRITEBYTECODE", "1");  // keep the source folder clean
    return env;
}

void DieWithParent(QProcess& process) {
    // The modifier runs in the child after fork and before exec. PR_SET_PDEATHSIG has the kernel
    // send SIGTERM to the child when its parent dies, so a crashed or killed test program leaves
    // no peer behind.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Parses a JSON Lines file that a peer script may still be appending to. A missing file gives an
// empty list.
QList<QJsonObject> ReadJsonLines(const QString& path) {
    QFile file(path);
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly)) return records;
    const QByteArray all = file.readAll();
    // Only bytes up to the last newline are parsed, so a half-written final record is ignored.
    // With no newline at all, lastIndexOf gives -1 and left(0) is empty, which yields no records.
    const qsizetype end = all.lastIndexOf('\n');
    for (const QByteArray& line : all.left(end + 1).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Blank lines and anything that is not a JSON object are skipped.
        if (doc.isObject()) records.append(doc.object());
    }
    return records;
}

// Returns at most the last `max` bytes. For example, a 20000-byte file with max 16000 is read from
// byte 4000. An unopenable file gives empty bytes.
QByteArray FileTail(const QString& path, qsizetype max) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    if (file.size() > max) file.seek(file.size() - max);
    return file.readAll();
}

}  // namespace detail

namespace {

// One row per PeerProgram: the file that must be executable here, and the Debian package named in
// the message.
struct ProgramCheck {
    PeerProgram program;
    const char* path;
    const char* package;
};

// Python and Aiosmtpd share the interpreter path, and Obstacle adds the import check for Aiosmtpd.
// The row order is the order of the obstacles in MissingPeers' message.
constexpr ProgramCheck kPrograms[] = {
    {PeerProgram::Python, detail::kPython, "python3"},
    {PeerProgram::Aiosmtpd, detail::kPython, "python3-aiosmtpd"},
    {PeerProgram::Dovecot, "/usr/lib/dovecot/pop3", "dovecot-pop3d"},
    {PeerProgram::Curl, "/usr/bin/curl", "curl"},
    {PeerProgram::Swaks, "/usr/bin/swaks", "swaks"},
    {PeerProgram::Fetchmail, "/usr/bin/fetchmail", "fetchmail"},
    {PeerProgram::Mpop, "/usr/bin/mpop", "mpop"},
    {PeerProgram::Msmtp, "/usr/bin/msmtp", "msmtp"},
    {PeerProgram::Openssl, "/usr/bin/openssl", "openssl"},
};

// access() checks execute permission for the real user id.
bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

bool AiosmtpdImports() {
    // A function-local static runs the import probe once per test program. Later calls reuse its
    // answer, even if aiosmtpd is installed meanwhile.
    static const bool imports = RunPython("import aiosmtpd.smtp").ok();
    return imports;
}

// "" when the program can run here, else what stands in the way.
QString Obstacle(const ProgramCheck& check) {
    // The executable check comes first, so the aiosmtpd import is only tried once the interpreter
    // is known to exist.
    if (!Executable(check.path)) return QString("%1 (%2 is missing)").arg(check.package, check.path);
    if (check.program == PeerProgram::Aiosmtpd && !AiosmtpdImports())
        return QString("%1 (%2 cannot import aiosmtpd)").arg(check.package, check.path);
    // Dovecot needs both its pop3 binary and its main daemon, and the effective user must be root.
    if (check.program == PeerProgram::Dovecot) {
        if (!Executable("/usr/sbin/dovecot")) return "dovecot-core (/usr/sbin/dovecot is missing)";
        if (::geteuid() != 0) return "dovecot-pop3d (a private dovecot instance needs root)";
    }
    return {};
}

}  // namespace

// Iterates the table, not the argument. A program listed twice is reported once, and the message
// follows table order. An empty list gives "".
std::string MissingPeers(std::initializer_list<PeerProgram> programs) {
    QStringList obstacles;
    for (const ProgramCheck& check : kPrograms) {
        if (std::find(programs.begin(), programs.end(), check.program) == programs.end()) continue;
        const QString obstacle = Obstacle(check);
        if (!obstacle.isEmpty()) obstacles << obstacle;
    }
    if (obstacles.isEmpty()) return {};
    return ("real mail peer not available: " + obstacles.join(", ") +
            "; scripts/setup-debian.sh installs the packages").toStdString();
}

bool PeersAvailable(std::initializer_list<PeerProgram> programs, std::string* missing) {
    std::string text = MissingPeers(programs);
    // `missing` may be null when only the answer is wanted.
    if (missing) *missing = text;
    return text.empty();
}

bool InCI() { return qEnvironmentVariable("CI") == "true"; }

quint16 FreePort() {
    // Binding port 0 lets the system pick a port. The probe closes when it goes out of scope, so
    // the port is free again but nobody holds it, which is why ListenOnFreePort retries. It
    // returns 0 when the bind fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

quint16 ListenOnFreePort(const std::function<bool(quint16 port)>& listen, int tries) {
    for (int i = 0; i < tries; ++i) {
        const quint16 port = FreePort();
        // A FreePort result of 0 uses up a try without calling listen. A tries value of 0 or less
        // returns 0 at once.
        if (port != 0 && listen(port)) return port;
    }
    return 0;
}

HeldPort::HeldPort(bool shared) {
    // SOCK_CLOEXEC keeps this descriptor out of child processes, so a peer or client started later
    // does not inherit the hold on the port.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    if (shared) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding to port 0 on loopback without listen() reserves a system-chosen port. getsockname
    // reads back which one. If either call fails, port_ stays 0 while fd_ stays open until the
    // destructor.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

HeldPort::~HeldPort() {
    // Closing the socket releases the port.
    if (fd_ >= 0) ::close(fd_);
}

std::string CommandResult::describe() const {
    // The exit code is -1 when the program crashed, because RunCommand only records it on a normal
    // exit. The output is read as Latin-1 so that every byte shows as one character.
    QString how = !started ? "did not start" : !finished ? "was killed at its deadline"
                                                         : QString("exited with %1").arg(exitCode);
    return QString("command %1\n--- stdout:\n%2\n--- stderr:\n%3")
        .arg(how, QString::fromLatin1(out), QString::fromLatin1(err)).toStdString();
}

TemporaryUser::TemporaryUser() {
    // The process id in the name keeps two test programs that run at once from making the same
    // user.
    const QString name = QStringLiteral("glp-other-%1").arg(::getpid());
    const CommandResult made =
        RunCommand("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    // On failure name_ stays empty, so the destructor runs no userdel.
    if (made.ok()) name_ = name;
    else error_ = made.describe();
}

TemporaryUser::~TemporaryUser() {
    if (!name_.isEmpty()) RunCommand("userdel", {name_});
}

CommandResult RunCommand(const QString& program, const QStringList& args, int deadlineMs,
                         const QByteArray& input) {
    CommandResult result;
    QProcess process;
    process.setProcessEnvironment(detail::ChildEnvironment());
    detail::DieWithParent(process);
    process.start(program, args);
    // A program that cannot start returns with started false, exitCode -1 and Qt's error text in
    // err.
    if (!process.waitForStarted(deadlineMs)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    result.started = true;
    if (!input.isEmpty()) process.write(input);
    // The write channel is closed even without input. A client reading standard input to its end,
    // like the smtplib script, would otherwise wait until the deadline.
    process.closeWriteChannel();
    // A real event loop runs meanwhile, without pauses: the client may be talking to an
    // engine of ours, a thousand round trips in a row.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        // The loop ends on whichever comes first, the process finishing or the deadline timer.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The state is checked after the loop, so a process still running here has hit its deadline.
    // It is then killed, with at most one more second to reap it.
    result.finished = process.state() == QProcess::NotRunning;
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = process.readAllStandardOutput();
    // Appended rather than assigned, to match the start-failure path that also fills err.
    result.err += process.readAllStandardError();
    return result;
}

CommandResult RunPython(const QString& code, const QStringList& args, int deadlineMs) {
    // With -c, the interpreter sets sys.argv[0] to "-c", so `args` land in sys.argv[1:].
    return RunCommand(detail::kPython, QStringList{"-c", code} + args, deadlineMs);
}

namespace {

// The client's own timeout in whole seconds: one second under the deadline, so it gives up and
// reports before RunCommand kills it, and never below 1. For example, 10000 ms gives 9, while 1500
// ms and 500 ms both give 1.
QString Seconds(int deadlineMs) { return QString::number(std::max(1, deadlineMs / 1000 - 1)); }

// Arguments 1 to 7 are fixed, and every later one is a recipient. An empty source means the
// default local address. Login happens only with a user. sendmail's refused recipients print as
// JSON, recipient to [code, text]. Any exception, including smtplib's error when every recipient
// is refused, goes to stderr with exit 1.
const char kSmtplibSend[] = R"PY(
import json, smtplib, sys
port, timeout, source, sender, user, password, helo_only = sys.argv[1:8]
recipients = sys.argv[8:]
message = sys.stdin.buffer.read()
try:
    with smtplib.SMTP("127.0.0.1", int(port), timeout=float(timeout),
                      source_address=(source, 0) if source else None) as s:
        s.helo() if helo_only == "1" else s.ehlo_or_helo_if_needed()
        if user:
            s.login(user, password)
        refused = s.sendmail(sender, recipients, message)
except Exception as error:
    sys.stderr.write(f"{type(error).__name__}: {error}\n")
    sys.exit(1)
print(json.dumps({r: [c, m.decode("latin-1")] for r, (c, m) in refused.items()}))
)PY";

// The subclass overrides _create_socket only to bind the source address. Each message's lines are
// joined back with CR LF and base64-encoded so that any byte survives JSON. On an exception, the
// partial result is still printed before exit 1, so the caller keeps the welcome and the messages
// fetched so far.
const char kPoplibFetch[] = R"PY(
import base64, json, poplib, socket, sys
port, timeout, source, user, password, delete = sys.argv[1:7]

class POP3(poplib.POP3):
    def _create_socket(self, timeout):
        return socket.create_connection((self.host, self.port), timeout,
                                        source_address=(source, 0) if source else None)

result = {"welcome": "", "messages": []}
try:
    c = POP3("127.0.0.1", int(port), timeout=float(timeout))
    result["welcome"] = c.getwelcome().decode("latin-1")
    c.user(user)
    c.pass_(password)
    for number in range(1, c.stat()[0] + 1):
        lines = c.retr(number)[1]
        result["messages"].append(base64.b64encode(b"".join(l + b"\r\n" for l in lines)).decode())
        if delete == "1":
            c.dele(number)
    c.quit()
except Exception as error:
    sys.stderr.write(f"{type(error).__name__}: {error}\n")
    print(json.dumps(result))
    sys.exit(1)
print(json.dumps(result))
)PY";

// Only loopback addresses may be used, ever.
bool LoopbackOrNone(const QString& address, CommandResult* refusal) {
    // An empty address means no source address. A string that does not parse gives a null
    // QHostAddress, which is not loopback and is refused.
    if (address.isEmpty() || QHostAddress(address).isLoopback()) return true;
    refusal->err = "not a loopback address: " + address.toUtf8();
    return false;
}

}  // namespace

CommandResult SendWithSmtplib(quint16 port, const SmtplibMail& mail, int deadlineMs) {
    CommandResult refusal;
    // A refused address returns with started false, so ok() is false and err gives the reason.
    if (!LoopbackOrNone(mail.sourceAddress, &refusal)) return refusal;
    // The order must match `sys.argv[1:8]` in kSmtplibSend. The recipients are appended after it,
    // and the message goes in on standard input.
    QStringList args{"-c", kSmtplibSend, QString::number(port), Seconds(deadlineMs),
                     mail.sourceAddress, mail.from, mail.user, mail.password,
                     mail.heloOnly ? "1" : "0"};
    return RunCommand(detail::kPython, args + mail.to, deadlineMs, mail.message);
}

PopFetch FetchWithPoplib(quint16 port, const PopLogin& login, int deadlineMs) {
    PopFetch fetch;
    if (!LoopbackOrNone(login.sourceAddress, &fetch.run)) return fetch;
    fetch.run = RunPython(kPoplibFetch, {QString::number(port), Seconds(deadlineMs),
                                         login.sourceAddress, login.user, login.password,
                                         login.deleteAfter ? "1" : "0"}, deadlineMs);
    // Parsed even when the run failed, since the script prints its partial result then. Output
    // that does not parse gives an empty object: no welcome and no messages.
    const QJsonObject doc = QJsonDocument::fromJson(fetch.run.out).object();
    fetch.welcome = doc.value("welcome").toString().toLatin1();
    for (const QJsonValue& m : doc.value("messages").toArray())
        fetch.messages.append(QByteArray::fromBase64(m.toString().toLatin1()));
    return fetch;
}

CommandResult RunCurl(const QStringList& args, int deadlineMs) {
    // The curl limit goes before the caller's arguments.
    return RunCommand("/usr/bin/curl", QStringList{"--max-time", Seconds(deadlineMs)} + args,
                      deadlineMs);
}

CommandResult RunSwaks(quint16 port, const QString& from, const QString& to,
                       const QStringList& args, int deadlineMs) {
    // The caller's `args` follow these, so they are added after the fixed options.
    QStringList all{"--server", QString("127.0.0.1:%1").arg(port), "--from", from, "--to", to,
                    "--timeout", Seconds(deadlineMs)};
    return RunCommand("/usr/bin/swaks", all + args, deadlineMs);
}

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions perms) {
    QFile file(path);
    // False if opening, the full write or setting the permissions fails. The file is written
    // before the permissions are narrowed.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.setPermissions(perms);
}

}  // namespace

FetchmailRun RunFetchmail(quint16 port, const QString& user, const QString& password,
                          bool keep, int deadlineMs, const QString& caFile) {
    FetchmailRun run;
    // The temporary folder, with the rc file, the delivery script and every delivered file, is
    // removed on return, after the delivered files have been read.
    QTemporaryDir dir;
    const QString rc = dir.filePath("fetchmailrc"), mda = dir.filePath("deliver.sh");
    const QString out = dir.filePath("delivered");
    // fetchmail refuses an rc file that others may read.
    const bool ready =
        dir.isValid() && QDir().mkdir(out) &&
        WriteFile(rc, QString("poll 127.0.0.1 protocol pop3 port %1 user \"%2\" password \"%3\"\n")
                          .arg(port).arg(user, password).toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner) &&
        WriteFile(mda, QString("#!/bin/sh\nexec cat > \"%1/$(date +%s%N)\"\n").arg(out).toUtf8(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ready) {
        run.run.err = "could not prepare the fetchmail folder";
        return run;
    }
    // The plain-POP3 case passes an empty --sslproto. With a CA file, TLS starts at the first byte
    // and the certificate must name localhost.
    const QStringList tls = caFile.isEmpty() ? QStringList{"--sslproto", ""}
                                             : QStringList{"--ssl", "--sslcertck", "--sslcertfile", caFile,
                                                           "--sslcommonname", "localhost"};
    // Run as root, fetchmail keeps its lock in /var/run whatever its home is: two runs at
    // once (two tests, or a test beside a benchmark) would refuse each other.
    QStringList args = QStringList{"-f", rc, "--pidfile", dir.filePath("fetchmail.pid")} + tls +
                       QStringList{"--mda", mda, keep ? "--keep" : "--nokeep"};
    // Its own home keeps its id files apart from other tests running at once.
    run.run = RunCommand("/usr/bin/env", QStringList{"HOME=" + dir.path(),
                         "FETCHMAILHOME=" + dir.path(), "/usr/bin/fetchmail"} + args, deadlineMs);
    // Read after fetchmail has ended or been killed, so messages delivered before a failure are
    // still returned.
    for (const QFileInfo& f : QDir(out).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly)) run.delivered.append(file.readAll());
    }
    return run;
}

}  // namespace testing_support
