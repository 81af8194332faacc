// The test certificate authority, made by the openssl command line so the
// tests use the same tool an administrator would.
#include "support/test_ca.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tavrel::testing {

namespace {

// Builds shell commands for openssl and runs them in turn, throwing on the first that fails. The
// constructor leaves a CA key and certificate in the temporary folder, and server_cert signs a
// fresh request with that pair for each call.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  if (rc != 0) throw std::runtime_error("command failed: " + cmd);
}

bool is_ip(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TestCa::TestCa() : ca_cert_(dir_.path / "ca.pem"), ca_key_(dir_.path / "ca.key") {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=TavrelTestCA"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " -keyout " +
      quoted(ca_key_) + " -out " + quoted(ca_cert_));
}

ServerCert TestCa::server_cert(const std::string& host) {
  // The counter keeps file names and serials distinct within one authority: the first call gives
  // server1 and serial 1001.
  std::string stem = "server" + std::to_string(++issued_);
  ServerCert out{dir_.path / (stem + ".pem"), dir_.path / (stem + ".key")};
  auto csr = dir_.path / (stem + ".csr");
  auto ext = dir_.path / (stem + ".cnf");
  {
    // The inner scope closes the stream, flushing the extensions to disk before openssl reads
    // them.
    std::ofstream f(ext);
    f << "subjectAltName=" << (is_ip(host) ? "IP:" : "DNS:") << host << "\nbasicConstraints=CA:FALSE\n"
      << "extendedKeyUsage=serverAuth\n";
  }
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + host + " -keyout " +
      quoted(out.key) + " -out " + quoted(csr));
  run("openssl x509 -req -days 2 -in " + quoted(csr) + " -CA " + quoted(ca_cert_) + " -CAkey " + quoted(ca_key_) +
      " -set_serial " + std::to_string(1000 + issued_) + " -extfile " + quoted(ext) + " -out " + quoted(out.cert));
  return out;
}

}  // namespace tavrel::testing
