#pragma once

// A throwaway CA and one server certificate signed by it, made with openssl for a test run: the
// in-process https test servers and the end-to-end sandbox's server take theirs from here.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/result.h"

namespace test_support {

// Writes ca.pem with ca.key, and server.pem with server.key, into `dir` (which it makes). The
// server certificate is valid for a week for 127.0.0.1, ::1, localhost and `dns_names`.
inline fw::Result<void> make_test_certificates(const std::filesystem::path& dir,
                                               const std::vector<std::string>& dns_names) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fw::error("cannot make " + dir.string() + ": " + ec.message());
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
    for (const std::string& name : dns_names) names += ",DNS:" + name;
    std::ofstream(dir / "server.ext") << "basicConstraints=critical,CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                         "extendedKeyUsage=serverAuth\n"
                                         "subjectAltName="
                                      << names << "\n";

    // The paths are the test's own folder's; quoted for the shell all the same.
    const auto file = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const std::string commands[] = {
        "openssl req -x509" + key + " -keyout " + file("ca.key") + " -out " + file("ca.pem") +
            " -days 7 -subj '/CN=Vara test CA' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign",
        "openssl req" + key + " -keyout " + file("server.key") + " -out " + file("server.csr") +
            " -subj /CN=localhost",
        "openssl x509 -req -in " + file("server.csr") + " -CA " + file("ca.pem") + " -CAkey " +
            file("ca.key") + " -CAcreateserial -days 7 -out " + file("server.pem") + " -extfile " +
            file("server.ext"),
    };
    for (const std::string& command : commands) {
        if (std::system((command + " >" + file("openssl.log") + " 2>&1").c_str()) != 0) {
            std::ifstream in(dir / "openssl.log");
            return fw::error("openssl failed: " + command + ": " +
                             std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return fw::ok();
}

}  // namespace test_support
