// TLS for SocketControl: the client sockets, the trusted certificates, the upgrade of
// a plain connection and the report of a failed handshake (see SocketControl.h).

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include "core/util/CertificateName.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "platform/SocketControl.h"
#include "platform/SocketErrors.h"

namespace platform {
namespace {

// The certificates OpenSSL's own programs trust beyond the system's store: the file
// named by SSL_CERT_FILE and every file in the folders of SSL_CERT_DIR (a list
// separated by ":"). Qt's backend loads the system's folders and does not read these.
QList<QSslCertificate> certificatesNamedByEnvironment(const QByteArray& file, const QByteArray& dirs) {
    QList<QSslCertificate> found;
    if (!file.isEmpty()) found += QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
    for (const QByteArray& dir : dirs.split(':')) {
        if (dir.isEmpty()) continue;
        const QDir folder(QString::fromLocal8Bit(dir));
        for (const QString& name : folder.entryList(QDir::Files | QDir::Readable))
            found += QSslCertificate::fromPath(folder.filePath(name), QSsl::Pem);
    }
    return found;
}

// The configuration of every client connection: the default one (system store,
// verification of the peer) plus the certificates of the environment, re-read when
// the environment changed since the last connection.
QSslConfiguration clientConfiguration() {
    struct Cache {
        QByteArray file, dirs;
        bool made = false;
        QSslConfiguration configuration;
    };
    static Cache cache;
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    const QByteArray dirs = qgetenv("SSL_CERT_DIR");
    if (cache.made && cache.file == file && cache.dirs == dirs) return cache.configuration;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QList<QSslCertificate> extra = certificatesNamedByEnvironment(file, dirs);
    if (!extra.isEmpty()) {
        // Naming certificates ends the loading of the system's on demand: name both.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        configuration.setCaCertificates(system + extra);
    }
    cache = {file, dirs, true, configuration};
    return configuration;
}

QString joined(const QStringList& list) { return list.join(QStringLiteral("; ")); }

// A fault that trusting the certificate's authority would mend.
bool untrustedIssuer(QSslError::SslError error) {
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

QString nameOf(const QSslCertificate& certificate) {
    const QStringList cn = certificate.subjectInfo(QSslCertificate::CommonName);
    return cn.isEmpty() ? certificate.subjectDisplayName() : cn.first();
}

// OpenSSL refuses weak certificates (its security level) with a reason Qt has no
// name for ("Unknown error"): find it in the chain. RSA and DSA keys under 2048 bits,
// EC keys under 224, and signatures by MD5 or SHA-1 are what it refuses.
QString weakCertificateReason(const QList<QSslCertificate>& chain) {
    for (const QSslCertificate& certificate : chain) {
        const QSslKey key = certificate.publicKey();
        const int bits = key.length();
        const bool ec = key.algorithm() == QSsl::Ec;
        if (!key.isNull() && bits > 0 && bits < (ec ? 224 : 2048))
            return QStringLiteral("the key of %1 is too short (%2 bits; at least %3 are needed)")
                .arg(nameOf(certificate)).arg(bits).arg(ec ? 224 : 2048);
    }
    for (const QSslCertificate& certificate : chain) {
        if (certificate.isSelfSigned()) continue;  // a root's own signature is never checked
        const QString text = certificate.toText();
        const qsizetype at = text.indexOf(QStringLiteral("Signature Algorithm:"));
        if (at < 0) continue;
        const QString algorithm = text.mid(at + 20).section(QLatin1Char('\n'), 0, 0).trimmed();
        const QString lower = algorithm.toLower();
        if (lower.contains(QStringLiteral("sha1")) || lower.contains(QStringLiteral("md5")) ||
            lower.contains(QStringLiteral("md2")) || lower.contains(QStringLiteral("md4")))
            return QStringLiteral("%1 is signed with %2, a signature algorithm too weak to trust")
                .arg(nameOf(certificate), algorithm);
    }
    return {};
}

certnames::CertificateNames namesOf(const QSslCertificate& certificate) {
    certnames::CertificateNames names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry) names.dns.push_back(it.value().toStdString());
        else if (it.key() == QSsl::IpAddressEntry) names.ipAddresses.push_back(it.value().toStdString());
        else names.otherAlternativeNames = true;
    }
    for (const QString& cn : certificate.subjectInfo(QSslCertificate::CommonName))
        names.commonNames.push_back(cn.toStdString());
    return names;
}

}  // namespace

SocketControl::Tls SocketControl::TlsFor(int accountSecurity) {
    if (accountSecurity == Accounts::kImplicitTls) return Tls::Implicit;
    if (accountSecurity == Accounts::kStartTls) return Tls::Later;
    return Tls::None;
}

QTcpSocket* SocketControl::newClientSocket() {
    if (tls_ == Tls::None) return new QTcpSocket(this);
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(clientConfiguration());
    socket->setPeerVerifyName(QString::fromStdString(remoteHost_));
    QObject::connect(socket, &QSslSocket::encrypted, this, &SocketControl::onEncrypted);
    QObject::connect(socket, &QSslSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
        for (const QSslError& e : errors) {
            QString why = e.error() == QSslError::UnspecifiedError ? weakCertificateReason(socket->peerCertificateChain())
                                                                    : QString();
            tlsErrors_ << (why.isEmpty() ? e.errorString() : why);
            tlsUntrusted_ = tlsUntrusted_ || untrustedIssuer(e.error());
        }
    });
    return socket;
}

bool SocketControl::encrypted() const {
    const auto* ssl = qobject_cast<const QSslSocket*>(socket_);
    return ssl != nullptr && ssl->isEncrypted() && !handshaking_ && !upgrading_;
}

bool SocketControl::startTls() {
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (ssl == nullptr || state() != kConnected || ssl->isEncrypted() || upgrading_) {
        lastErrorNumber_ = winsock::kBadState;
        lastErrorText_ = QStringLiteral("No plain connection to upgrade");
        return false;
    }
    // What the server sent before the handshake is not to be believed (RFC 3207 4.2):
    // it is dropped unread, and the peer's words are read afresh once encrypted.
    consumed_ += ssl->skip(ssl->bytesAvailable());
    announcedTotal_ = consumed_;
    upgrading_ = true;
    tlsErrors_.clear();
    tlsUntrusted_ = false;
    ssl->startClientEncryption();
    return true;
}

void SocketControl::onEncrypted() {
    if ((handshaking_ || upgrading_) && !serverNameAccepted()) return;
    if (handshaking_) {
        handshaking_ = false;
        everConnected_ = true;
        emit connected();
        return;
    }
    if (!upgrading_) return;
    upgrading_ = false;
    emit tlsStarted();
}

// Qt's check of the name is looser than RFC 6125 (it takes the CN beside the subject
// alternative names, an IP address from a DNS name or the CN, partial wildcards): the
// certificate Qt verified is checked again here, before the engines hear of the
// connection. Invariant: nothing is sent over a connection whose certificate does not
// name the server, so no credential reaches another server. A refusal is reported as a
// failed handshake.
bool SocketControl::serverNameAccepted() {
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (ssl == nullptr) return false;
    const std::string why = certnames::MismatchText(remoteHost_, namesOf(ssl->peerCertificate()));
    if (why.empty()) return true;
    const QString text = QStringLiteral("the certificate of %1 was refused: %2")
                             .arg(QString::fromStdString(remoteHost_), QString::fromStdString(why));
    MiscFuncs::WriteLog(0, "#", "TLS Error! Port " + std::to_string(remotePort_) + ": " + text.toStdString());
    handshaking_ = upgrading_ = false;
    // The connection goes down without another word from either side.
    ssl->disconnect(this);
    ssl->abort();
    failLater(winsock::kTlsFailed, text);
    return false;
}

// A failed handshake as the engines report it; false for any other socket error.
bool SocketControl::tlsFailure(QString& text) const {
    if (!handshaking_ && !upgrading_) return false;
    const QAbstractSocket::SocketError kind = socket_->error();
    const bool tlsKind = kind == QAbstractSocket::SslHandshakeFailedError ||
                         kind == QAbstractSocket::SslInternalError ||
                         kind == QAbstractSocket::SslInvalidUserDataError;
    if (!tlsKind && tlsErrors_.isEmpty()) {
        // The connection broke during the handshake: a server that does not speak TLS.
        if (kind != QAbstractSocket::RemoteHostClosedError) return false;
    }
    const QString host = QString::fromStdString(remoteHost_);
    if (!tlsErrors_.isEmpty()) {
        text = QStringLiteral("the certificate of %1 was refused: %2").arg(host, joined(tlsErrors_));
    } else {
        text = QStringLiteral("TLS with %1 failed: %2").arg(host, socket_->errorString());
    }
    MiscFuncs::WriteLog(0, "#", "TLS Error! Port " + std::to_string(remotePort_) + ": " + text.toStdString());
    return true;
}

}  // namespace platform
