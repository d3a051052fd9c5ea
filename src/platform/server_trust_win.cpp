/*
 * Decides whether a TLS server's certificate is acceptable for a host, with CryptoAPI functions
 * looked up in crypt32.dll at run time. checkServerChain decodes the extra roots, joins them with
 * the server's own store, has Windows build a chain and then runs the SSL policy on it for the
 * host. The chain's status is judged first, because it settles whether the policy is told to
 * overlook an unknown root. Refusals are built by untrusted and so share one message prefix.
 */
#include "platform/server_trust_win.h"

#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/system_library.h"

namespace talvek::platform {
namespace {

systemDLL crypt32("crypt32.dll");

error untrusted(std::string reason) {
  return error{std::string(httpUntrustedMessage) + ": " + std::move(reason)};
}

struct storeCloser {
  void operator()(void* store) const {
    crypt32.function<decltype(CertCloseStore)>("CertCloseStore")(store, 0);
  }
};
using storeHandle = std::unique_ptr<void, storeCloser>;

struct chainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const {
    crypt32.function<decltype(CertFreeCertificateChain)>("CertFreeCertificateChain")(chain);
  }
};

// The DER form of every certificate in PEM text.
std::vector<std::string> pemCertificates(std::string_view pem) {
  auto decode = crypt32.function<decltype(CryptStringToBinaryA)>("CryptStringToBinaryA");
  constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view end = "-----END CERTIFICATE-----";
  std::vector<std::string> found;
  // The search resumes at the end marker just handled, so a block is found once; a begin marker
  // without an end stops the loop.
  for (auto at = pem.find(begin); at != std::string_view::npos; at = pem.find(begin, at)) {
    auto stop = pem.find(end, at);
    if (stop == std::string_view::npos) break;
    auto block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    // The first call only measures and the second fills the buffer. A block that fails either is
    // left out without an error, so one bad entry does not discard the others.
    if (decode(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
               &size, nullptr, nullptr)) {
      std::string der(size, '\0');
      if (decode(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                 reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
        der.resize(size);
        found.push_back(std::move(der));
      }
    }
    at = stop;
  }
  return found;
}

}  // namespace

status checkServerChain(PCCERT_CONTEXT server, std::string_view roots, std::wstring_view host) {
  auto openStore = crypt32.function<decltype(CertOpenStore)>("CertOpenStore");
  auto addEncoded = crypt32.function<decltype(CertAddEncodedCertificateToStore)>(
      "CertAddEncodedCertificateToStore");
  auto addToCollection =
      crypt32.function<decltype(CertAddStoreToCollection)>("CertAddStoreToCollection");
  auto getChain = crypt32.function<decltype(CertGetCertificateChain)>("CertGetCertificateChain");
  auto verifyPolicy = crypt32.function<decltype(CertVerifyCertificateChainPolicy)>(
      "CertVerifyCertificateChainPolicy");
  if (!openStore || !addEncoded || !addToCollection || !getChain || !verifyPolicy) {
    return fail(untrusted("the system's certificate functions are missing"));
  }

  // The given roots, and beside them the intermediates the server sent.
  auto extra = pemCertificates(roots);
  storeHandle given(openStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  // A collection holds no certificates itself but searches its member stores, so the server's
  // store joins without being copied or changed.
  storeHandle both(openStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!given || !both) return fail(untrusted("no certificate store could be made"));
  for (const auto& der : extra) {
    addEncoded(given.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
               static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
  }
  addToCollection(both.get(), given.get(), 0, 0);
  if (server->hCertStore) addToCollection(both.get(), server->hCertStore, 0, 0);

  // A writable array, because the usage list takes pointers to non-const characters.
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  // Success only means that a chain was built; its faults are in TrustStatus. Being in the extra
  // store helps to build the chain but gives no trust, so a chain ending at a given root still
  // carries the untrusted-root fault.
  if (!getChain(nullptr, server, nullptr, both.get(), &para, 0, nullptr, &built)) {
    return fail(untrusted("its certificate chain could not be built"));
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, chainFreer> chain(built);

  // Trusted by the system, or ending at one of the given roots with no other fault.
  bool givenRoot = false;
  DWORD faults = chain->TrustStatus.dwErrorStatus;
  if (faults != CERT_TRUST_NO_ERROR) {
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    // Only the untrusted-root bit (0x20) may be set. A status of 0x20 goes on to the comparison
    // below, while 0x21, which adds a certificate outside its validity period, is refused.
    if ((faults & ~CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 || !simple || simple->cElement == 0) {
      return fail(
          untrusted("its certificate chain is not valid (status " + std::to_string(faults) + ")"));
    }
    // The last element is the root end of the chain. Its whole encoding is compared, so a
    // different certificate with the same subject name does not match.
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    std::string_view topDER(reinterpret_cast<const char*>(top->pbCertEncoded), top->cbCertEncoded);
    for (const auto& der : extra) givenRoot = givenRoot || der == topDER;
    if (!givenRoot) return fail(untrusted("its certificate does not lead to a trusted root"));
  }

  // The policy needs a null-terminated, writable name, which a string view does not provide.
  std::wstring name(host);
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // An unknown root is overlooked here and in the policy flags only after it has matched a given
  // one; for a chain the system trusts both stay 0.
  ssl.fdwChecks = givenRoot ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = givenRoot ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS outcome{};
  outcome.cbSize = sizeof outcome;
  // A true return means that the check ran. The verdict, such as a host name that does not match,
  // is in dwError.
  if (!verifyPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &outcome)) {
    return fail(untrusted("its certificate could not be checked"));
  }
  if (outcome.dwError != 0) {
    return fail(untrusted("its certificate is not valid for this server (error " +
                          std::to_string(outcome.dwError) + ")"));
  }
  return {};
}

}  // namespace talvek::platform
