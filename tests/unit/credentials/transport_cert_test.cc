// The transport certificate: what it holds, judged by the openssl tool, and every way its making can fail.
#include "credentials/transport_cert.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "tests/support/files.h"
#include "tests/support/recording_fixture.h"
#include "tests/unit/credentials/containers.h"

// Substitutes for the library's calls: the one named by `failing` fails.
#define SUBSTITUTE(result, name, parameters, arguments, failure) \
  extern "C" result __real_##name parameters;                    \
  extern "C" result __wrap_##name parameters;                    \
  result __wrap_##name parameters {                              \
    return fails(#name) ? (failure) : (__real_##name arguments); \
  }

namespace {

std::string failing;
int countdown = 0;

bool fails(const char *name) {
  return failing == name && --countdown == 0;
}

}  // namespace

SUBSTITUTE(EVP_PKEY *, EVP_PKEY_new, (void), (), nullptr)
SUBSTITUTE(int, EVP_PKEY_assign, (EVP_PKEY * key, int type, void *rsa), (key, type, rsa), 0)
SUBSTITUTE(X509 *, X509_new, (void), (), nullptr)
SUBSTITUTE(int, X509_set_version, (X509 * x509, long version), (x509, version), 0)
SUBSTITUTE(int, ASN1_INTEGER_set, (ASN1_INTEGER * integer, long value), (integer, value), 0)
SUBSTITUTE(ASN1_TIME *, X509_gmtime_adj, (ASN1_TIME * time, long seconds), (time, seconds), nullptr)
SUBSTITUTE(int, X509_set_pubkey, (X509 * x509, EVP_PKEY *key), (x509, key), 0)
SUBSTITUTE(int, X509_NAME_add_entry_by_txt,
           (X509_NAME * name, const char *field, int type, const unsigned char *bytes, int length, int location,
            int set),
           (name, field, type, bytes, length, location, set), 0)
SUBSTITUTE(int, X509_set_issuer_name, (X509 * x509, const X509_NAME *name), (x509, const_cast<X509_NAME *>(name)), 0)
SUBSTITUTE(X509_EXTENSION *, X509V3_EXT_conf_nid,
           (LHASH_OF(CONF_VALUE) * conf, X509V3_CTX *context, int nid, const char *value), (conf, context, nid, value),
           nullptr)
SUBSTITUTE(int, X509_add_ext, (X509 * x509, X509_EXTENSION *extension, int location), (x509, extension, location), 0)
SUBSTITUTE(int, X509_sign, (X509 * x509, EVP_PKEY *key, const EVP_MD *digest), (x509, key, digest), 0)
SUBSTITUTE(int, i2d_X509, (const X509 *x509, unsigned char **out), (const_cast<X509 *>(x509), out), 0)
SUBSTITUTE(BIO *, BIO_new, (const BIO_METHOD *type), (type), nullptr)
SUBSTITUTE(int, PEM_write_bio_X509, (BIO * bio, const X509 *x509), (bio, const_cast<X509 *>(x509)), 0)
SUBSTITUTE(int, PEM_write_bio_PrivateKey,
           (BIO * bio, const EVP_PKEY *key, const EVP_CIPHER *cipher, const unsigned char *text, int length,
            pem_password_cb *callback, void *user),
           (bio, key, cipher, text, length, callback, user), 0)

namespace {

using kelvane::TransportCert;
using kelvane::TransportCertGet;
using kelvane::TransportCertMake;

class TransportCertTest : public RecordingTest {
 protected:
  ~TransportCertTest() override {
    failing.clear();
    kelvane::TransportCertCleanup();
  }

  static TransportCert get() {
    TransportCert copy;
    memset(&copy, 0x5A, sizeof copy);
    EXPECT_EQ(TransportCertGet(&copy), 0);
    return copy;
  }
  static TransportCert made() {
    EXPECT_EQ(TransportCertMake(), 0);
    return get();
  }
  static std::string der(X509 *x509) {
    unsigned char *bytes = nullptr;
    const int length = i2d_X509(x509, &bytes);
    const std::string result(reinterpret_cast<char *>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return result;
  }
  static std::string serial(X509 *x509) {
    BIGNUM *number = ASN1_INTEGER_to_BN(X509_get_serialNumber(x509), nullptr);
    char *hex = BN_bn2hex(number);
    const std::string result = hex;
    OPENSSL_free(hex);
    BN_free(number);
    return result;
  }
  static void fail(const std::string &name, int nth = 1) {
    failing = name;
    countdown = nth;
  }
  static void expect_empty(const std::string &what) {
    const TransportCert copy = get();
    EXPECT_EQ(copy.key, nullptr) << what;
    EXPECT_EQ(copy.certificate, nullptr) << what;
    EXPECT_EQ(copy.encoded_certificate, nullptr) << what;
  }
  // What the openssl tool says of the certificate.
  static std::string told(const std::vector<std::string> &options) {
    const support::TempDir folder;
    std::vector<std::string> arguments = {
        "x509", "-inform", "DER", "-in", folder.write("t.der", der(get().certificate)), "-noout"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return support::openssl(arguments);
  }
};

TEST_F(TransportCertTest, NothingIsThereBeforeItIsMade) {
  expect_empty("at first");
  kelvane::TransportCertDump();
  EXPECT_EQ(recording::trace(), Lines{});
}

TEST_F(TransportCertTest, AsksThePlatformForKeyAndSerialNumber) {
  made();
  EXPECT_EQ(recording::calls(), (Lines{"generate_RSA_key(2048, 65537)", "get_rnd_bytes(8)"}));
  EXPECT_EQ(recording::messages(), Lines{});
}

TEST_F(TransportCertTest, TheKeyIsRsaOf2048Bits) {
  const TransportCert transport = made();
  EXPECT_EQ(EVP_PKEY_base_id(transport.key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_bits(transport.key), 2048);
  EXPECT_EQ(X509_check_private_key(transport.certificate, transport.key), 1);
}

TEST_F(TransportCertTest, TheFieldsAreThePrescribedOnes) {
  const TransportCert transport = made();
  X509 *x509 = transport.certificate;
  EXPECT_EQ(X509_get_version(x509), 2);
  EXPECT_EQ(X509_get_signature_nid(x509), NID_sha1WithRSAEncryption);
  X509_NAME *subject = X509_get_subject_name(x509);
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  const ASN1_STRING *name = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0));
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(subject, 0))), NID_commonName);
  // Given as ASCII, the library's own choice of a string type for it is UTF-8.
  EXPECT_EQ(ASN1_STRING_type(name), V_ASN1_UTF8STRING);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(name)),
                        static_cast<size_t>(ASN1_STRING_length(name))),
            "LinuxTransport");
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(x509)), 0);
}

TEST_F(TransportCertTest, IsValidFor365DaysFromNow) {
  const time_t before = time(nullptr);
  X509 *x509 = made().certificate;
  const time_t after = time(nullptr);
  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509), X509_get0_notAfter(x509)), 1);
  // The two ends are taken from the clock one after the other.
  EXPECT_EQ(days, 365);
  EXPECT_LE(seconds, 1);
  tm start = {};
  ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(x509), &start), 1);
  EXPECT_GE(timegm(&start), before);
  EXPECT_LE(timegm(&start), after);
}

TEST_F(TransportCertTest, TheSerialNumberIsTheRandomBytesInHostOrderWithoutTheTopBit) {
  recording::set_random_bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x81});
  EXPECT_EQ(serial(made().certificate), "0123456789ABCDEF");
  recording::set_random_bytes({0xFF});
  EXPECT_EQ(serial(made().certificate), "7FFFFFFFFFFFFFFF");
  recording::set_random_bytes({0, 0, 0, 0, 0, 0, 0, 0x40});
  EXPECT_EQ(serial(made().certificate), "4000000000000000");
}

TEST_F(TransportCertTest, HasThreeExtensionsInOrder) {
  X509 *x509 = made().certificate;
  const int expected[] = {NID_subject_key_identifier, NID_authority_key_identifier, NID_basic_constraints};
  ASSERT_EQ(X509_get_ext_count(x509), 3);
  for (int i = 0; i < 3; i++) {
    X509_EXTENSION *extension = X509_get_ext(x509, i);
    EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), expected[i]);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), 0);
  }
}

TEST_F(TransportCertTest, TheExtensionsHoldTheKeyIdAndTheCaFlag) {
  X509 *x509 = made().certificate;
  auto *key_id = static_cast<ASN1_OCTET_STRING *>(X509_get_ext_d2i(x509, NID_subject_key_identifier, nullptr, nullptr));
  auto *authority =
      static_cast<AUTHORITY_KEYID *>(X509_get_ext_d2i(x509, NID_authority_key_identifier, nullptr, nullptr));
  auto *constraints = static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(x509, NID_basic_constraints, nullptr, nullptr));
  ASSERT_NE(key_id, nullptr);
  ASSERT_NE(authority, nullptr);
  ASSERT_NE(constraints, nullptr);
  EXPECT_EQ(ASN1_STRING_length(key_id), 20);
  ASSERT_NE(authority->keyid, nullptr);
  EXPECT_EQ(ASN1_STRING_cmp(key_id, authority->keyid), 0);
  EXPECT_EQ(authority->issuer, nullptr);
  EXPECT_EQ(authority->serial, nullptr);
  EXPECT_NE(constraints->ca, 0);
  EXPECT_EQ(constraints->pathlen, nullptr);
  ASN1_OCTET_STRING_free(key_id);
  AUTHORITY_KEYID_free(authority);
  BASIC_CONSTRAINTS_free(constraints);
}

TEST_F(TransportCertTest, TheOpensslToolAgrees) {
  if (!support::have_openssl()) {
    GTEST_SKIP() << "there is no openssl command";
  }
  const TransportCert transport = made();
  const std::string text = told({"-text"});
  EXPECT_THAT(text, ::testing::HasSubstr("Version: 3 (0x2)"));
  EXPECT_THAT(text, ::testing::HasSubstr("Signature Algorithm: sha1WithRSAEncryption"));
  EXPECT_THAT(text, ::testing::HasSubstr("(2048 bit)"));
  EXPECT_THAT(text, ::testing::HasSubstr("Exponent: 65537 (0x10001)"));
  EXPECT_THAT(text, ::testing::HasSubstr("CA:TRUE"));
  EXPECT_THAT(told({"-subject", "-nameopt", "RFC2253"}), ::testing::HasSubstr("CN=LinuxTransport\n"));
  EXPECT_THAT(told({"-issuer", "-nameopt", "RFC2253"}), ::testing::HasSubstr("CN=LinuxTransport\n"));
  // It verifies against its own key: as its own issuer, and by its signature. The tool takes SHA-1 at level 0 only.
  const support::TempDir folder;
  const std::string pem = support::openssl(
      {"x509", "-inform", "DER", "-in", folder.write("t.der", der(transport.certificate)), "-outform", "PEM"});
  const std::string file = folder.write("t.pem", pem);
  EXPECT_THAT(support::openssl({"verify", "-auth_level", "0", "-check_ss_sig", "-CAfile", file, file}),
              ::testing::EndsWith(": OK\n"));
  EXPECT_EQ(X509_verify(transport.certificate, transport.key), 1);
}

TEST_F(TransportCertTest, TheEncodedTextIsTheBase64OfTheDerOnOneLine) {
  const TransportCert transport = made();
  const std::string encoded = transport.encoded_certificate;
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  std::string expected(der(transport.certificate));
  EXPECT_EQ(encoded.size(), (expected.size() + 2) / 3 * 4);
  EXPECT_EQ(support::openssl({"base64", "-d", "-A"}, encoded), expected);
  EXPECT_EQ(support::openssl({"base64", "-A"}, expected), encoded);
}

TEST_F(TransportCertTest, MakingAgainReplacesEverything) {
  recording::set_random_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const TransportCert first = made();
  const std::string first_serial = serial(first.certificate);
  const std::string first_encoded = first.encoded_certificate;
  EVP_PKEY_up_ref(first.key);
  const containers::Key first_key(first.key, EVP_PKEY_free);
  const TransportCert second = made();
  EXPECT_NE(serial(second.certificate), first_serial);
  EXPECT_NE(second.encoded_certificate, first_encoded);
  EXPECT_FALSE(containers::same(second.key, first_key));
}

TEST_F(TransportCertTest, CleanupLeavesNothingAndMayBeRepeated) {
  made();
  kelvane::TransportCertCleanup();
  expect_empty("after the clean-up");
  kelvane::TransportCertCleanup();
}

TEST_F(TransportCertTest, EveryStepIsRequired) {
  const std::pair<const char *, int> steps[] = {
      {"EVP_PKEY_new", 1},         {"EVP_PKEY_assign", 1},     {"X509_new", 1},
      {"X509_set_version", 1},     {"ASN1_INTEGER_set", 1},    {"X509_gmtime_adj", 1},
      {"X509_gmtime_adj", 2},      {"X509_set_pubkey", 1},     {"X509_NAME_add_entry_by_txt", 1},
      {"X509_set_issuer_name", 1}, {"X509V3_EXT_conf_nid", 1}, {"X509V3_EXT_conf_nid", 2},
      {"X509V3_EXT_conf_nid", 3},  {"X509_add_ext", 1},        {"X509_add_ext", 2},
      {"X509_add_ext", 3},         {"X509_sign", 1},
  };
  made();
  for (const auto &[name, nth] : steps) {
    fail(name, nth);
    EXPECT_EQ(TransportCertMake(), -1) << name << " " << nth;
    EXPECT_EQ(countdown, 0) << name << " was not called";
    expect_empty(name);
  }
}

TEST_F(TransportCertTest, AFailingPlatformLeavesNothing) {
  for (const char *name : {"generate_RSA_key", "get_rnd_bytes"}) {
    made();
    recording::fail_always(name);
    EXPECT_EQ(TransportCertMake(), -1) << name;
    expect_empty(name);
    recording::fail_never(name);
  }
}

TEST_F(TransportCertTest, ACertificateThatCannotBeEncodedIsKept) {
  fail("i2d_X509");
  EXPECT_EQ(TransportCertMake(), 0);
  const TransportCert transport = get();
  EXPECT_NE(transport.key, nullptr);
  EXPECT_NE(transport.certificate, nullptr);
  EXPECT_EQ(transport.encoded_certificate, nullptr);
}

// ---- the dump ----

TEST_F(TransportCertTest, DumpPrintsCertificateAndKeyAtEveryLevel) {
  const TransportCert transport = made();
  X509_up_ref(transport.certificate);
  EVP_PKEY_up_ref(transport.key);
  const containers::Certificate certificate(transport.certificate, X509_free);
  const containers::Key key(transport.key, EVP_PKEY_free);
  recording::clear_trace();
  recording::set_debug_level(0);
  kelvane::TransportCertDump();
  const Lines expected = {"Transport Certificate\n" + containers::pem(certificate) + "\n",
                          "Transport Key\n" + containers::pem(key) + "\n"};
  EXPECT_EQ(recording::messages(), expected);
  EXPECT_THAT(expected[1], ::testing::StartsWith("Transport Key\n-----BEGIN PRIVATE KEY-----\n"));
  recording::clear_trace();
  recording::set_debug_record_present(false);
  kelvane::TransportCertDump();
  EXPECT_EQ(recording::messages(), expected);
}

TEST_F(TransportCertTest, WhatCannotBeDumpedIsLeftOut) {
  made();
  const std::pair<std::pair<const char *, int>, const char *> cases[] = {
      {{"PEM_write_bio_X509", 1}, "Transport Key\n"},
      {{"PEM_write_bio_PrivateKey", 1}, "Transport Certificate\n"},
      {{"BIO_new", 1}, "Transport Key\n"},
      {{"BIO_new", 2}, "Transport Certificate\n"},
  };
  for (const auto &[failure, left] : cases) {
    recording::clear_trace();
    fail(failure.first, failure.second);
    kelvane::TransportCertDump();
    ASSERT_EQ(recording::messages().size(), 1u) << failure.first;
    EXPECT_THAT(recording::messages()[0], ::testing::StartsWith(left)) << failure.first;
  }
}

}  // namespace
