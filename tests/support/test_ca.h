// A throw-away certificate authority for tests of outside TLS peers: made
// with the `openssl` command in a temporary folder, trusted only by the test
// that points TAVREL_CA_FILE at it, and removed with the folder.
//
//   testing::TestCa ca;
//   auto good = ca.server_cert("127.0.0.1");  // what loopback peers present
//   auto bad = ca.server_cert("example.org"); // a valid chain for the wrong host
//   setenv("TAVREL_CA_FILE", ca.ca_file().c_str(), 1);
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavrel::testing {

struct ServerCert {
  std::filesystem::path cert;  // PEM certificate
  std::filesystem::path key;   // PEM private key, unencrypted
};

class TestCa {
 public:
  // Makes the authority's key and self-signed certificate; throws
  // std::runtime_error when openssl fails.
  TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The authority's certificate (PEM), the file to trust.
  const std::filesystem::path& ca_file() const { return ca_cert_; }
  // A server certificate signed by this authority whose subject alternative
  // name is `host`: an IP address (IP:) or a DNS name (DNS:). Each call makes
  // a new key pair.
  ServerCert server_cert(const std::string& host);

 private:
  TempDir dir_;
  std::filesystem::path ca_cert_, ca_key_;
  int issued_ = 0;
};

}  // namespace tavrel::testing
