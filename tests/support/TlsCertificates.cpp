/*
 * Builds throw-away TLS certificates by running the openssl command-line tool in a temporary
 * folder, keeping a description of the failed command in error_. make() creates the self-signed CA
 * first, has it sign the server and wrong-name certificates through signedCertificate(), then
 * makes the separate self-signed certificate. Each step is joined by &&, so it runs only if every
 * earlier step succeeded. makeCertificate() signs further certificates with the CA key that make()
 * wrote.
 */
#include "support/TlsCertificates.h"

#include <QFile>

namespace testing_support {
namespace {

// The private key is written without a pass phrase (-nodes), so openssl never stops to prompt for
// one.
const QStringList kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

TestCertificates::TestCertificates() = default;

bool TestCertificates::run(const QStringList& args) {
    const CommandResult result = RunCommand("openssl", args);
    if (result.ok()) return true;
    // The message repeats the whole command line, so a failing test shows exactly which openssl
    // call went wrong.
    error_ = "openssl " + args.join(' ') + ": " + QString::fromStdString(result.describe());
    return false;
}

bool TestCertificates::signedCertificate(const QString& name, const QString& altNames) {
    QFile ext(path(name + ".ext"));
    // The extension file must exist before signing, because x509 -extfile reads the subjectAltName
    // from it.
    if (!ext.open(QIODevice::WriteOnly) || ext.write(("subjectAltName=" + altNames + "\n").toLatin1()) < 0) {
        error_ = "cannot write " + ext.fileName();
        return false;
    }
    ext.close();
    // The certificate is signed only after req has written the key and the request.
    // -CAcreateserial makes the CA's serial file on first use.
    return run(QStringList{"req"} + kEcKey +
               QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name}) &&
           run({"x509", "-req", "-in", path(name + ".csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", ext.fileName(), "-out", path(name + ".pem")});
}

bool TestCertificates::makeCertificate(const QString& name, const QString& subject, const QString& altNames,
                                       const QStringList& keyArgs, const QString& digest) {
    QFile ext(path(name + ".ext"));
    // With no alternative names, a basicConstraints line is written instead, so the extension file
    // is never empty.
    const QByteArray lines = altNames.isEmpty() ? QByteArray("basicConstraints=CA:FALSE\n")
                                                : ("subjectAltName=" + altNames + "\n").toLatin1();
    if (!ext.open(QIODevice::WriteOnly) || ext.write(lines) < 0) {
        error_ = "cannot write " + ext.fileName();
        return false;
    }
    ext.close();
    QStringList sign{"x509", "-req", "-in", path(name + ".csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                     "-CAcreateserial", "-days", "2", "-extfile", ext.fileName(), "-out", path(name + ".pem")};
    // A digest of "sha1", for example, becomes the "-sha1" option.
    if (!digest.isEmpty()) sign << "-" + digest;
    return run(QStringList{"req"} + (keyArgs.isEmpty() ? kEcKey : keyArgs) +
               QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", subject}) &&
           run(sign);
}

bool TestCertificates::make() {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    // The CA comes first because every later signing reads ca.key and ca.pem.
    return run(QStringList{"req", "-x509"} + kEcKey +
               QStringList{"-keyout", path("ca.key"), "-out", caFile(), "-days", "2", "-subj", "/CN=glp-test-ca"}) &&
           signedCertificate("server", "DNS:localhost,IP:127.0.0.1") &&
           signedCertificate("wrong", "DNS:wrong.example.test") &&
           run(QStringList{"req", "-x509"} + kEcKey +
               QStringList{"-keyout", path("self.key"), "-out", path("self.pem"), "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
}

bool TestCertificates::makeTrusted() {
    if (!make()) return false;
    // emplace destroys any earlier TrustedCa first, which restores the old variable before the new
    // value is set.
    trusted_.emplace(caFile());
    return true;
}

PeerTls TestCertificates::of(Cert cert) const {
    return cert == Cert::Server ? server() : cert == Cert::WrongName ? wrongName() : untrusted();
}

// had_ separates an unset variable from one set to an empty value, so the destructor can restore
// either state exactly.
TrustedCa::TrustedCa(const QString& file) : had_(qEnvironmentVariableIsSet("SSL_CERT_FILE")), old_(qgetenv("SSL_CERT_FILE")) {
    qputenv("SSL_CERT_FILE", QFile::encodeName(file));
}

TrustedCa::~TrustedCa() {
    if (had_) qputenv("SSL_CERT_FILE", old_);
    else qunsetenv("SSL_CERT_FILE");
}

}  // namespace testing_support
