// MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface, when the build found libcrypto
// (UNZUB_HAVE_OPENSSL); without it, none.
//
// libcrypto is not linked: it is opened (dlopen, by the soname the build
// found, UNZUB_CRYPTO_SONAME) when a digest is first asked for. Relocating
// it cost about a third of every start of a program that seldom hashes,
// and half its resident memory. The hashing itself stays OpenSSL's.
#include "host/digest.h"

#include <string>

#ifdef UNZUB_HAVE_OPENSSL
#include <dlfcn.h>
#include <openssl/evp.h>
#endif

namespace host::digest {

#ifdef UNZUB_HAVE_OPENSSL

namespace {

// The library's one name in the program, for the loader and the messages.
constexpr const char* kCrypto = UNZUB_CRYPTO_SONAME;

// The EVP calls a digest takes, looked up in the opened library under their
// own names and with the types the build's headers give them.
struct Calls {
  decltype(&EVP_MD_CTX_new) ContextNew = nullptr;
  decltype(&EVP_MD_CTX_free) ContextFree = nullptr;
  decltype(&EVP_md5) Md5 = nullptr;
  decltype(&EVP_sha1) Sha1 = nullptr;
  decltype(&EVP_sha256) Sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) Init = nullptr;
  decltype(&EVP_DigestUpdate) Update = nullptr;
  decltype(&EVP_DigestFinal_ex) Final = nullptr;
};

// One reference to the opened libcrypto. The library stays mapped once
// opened (RTLD_NODELETE, as OpenSSL itself asks: its exit handlers must
// find it), so opening it again is only a count.
class Library {
 public:
  Library() = default;
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Opens the library and finds its calls; false (and Why() tells) when
  // the library or one of its calls is missing.
  [[nodiscard]] bool Open() {
    if (handle_ != nullptr) return true;
    handle_ = dlopen(kCrypto, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
      const char* reason = dlerror();
      why_ = std::string("cannot load ") + kCrypto + " (OpenSSL's libcrypto): " +
             (reason != nullptr ? reason : "not found");
      return false;
    }
    const bool found = Find(calls_.ContextNew, "EVP_MD_CTX_new") && Find(calls_.ContextFree, "EVP_MD_CTX_free") &&
                       Find(calls_.Md5, "EVP_md5") &&
                       Find(calls_.Sha1, "EVP_sha1") && Find(calls_.Sha256, "EVP_sha256") && Find(calls_.Init, "EVP_DigestInit_ex") &&
                       Find(calls_.Update, "EVP_DigestUpdate") && Find(calls_.Final, "EVP_DigestFinal_ex");
    if (!found) {
      dlclose(handle_);
      handle_ = nullptr;
      calls_ = {};
    }
    return found;
  }

  [[nodiscard]] const Calls& Get() const { return calls_; }
  [[nodiscard]] const std::string& Why() const { return why_; }

 private:
  template <typename Call>
  bool Find(Call& call, const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
      why_ = std::string(kCrypto) + " has no " + name;
      return false;
    }
    // POSIX gives a function's address as a void*; it converts back to the
    // function's own type.
    call = reinterpret_cast<Call>(symbol);
    return true;
  }

  void* handle_ = nullptr;
  Calls calls_;
  std::string why_;
};

const EVP_MD* Method(const Calls& evp, Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Md5: return evp.Md5();
    case Algorithm::Sha1: return evp.Sha1();
    case Algorithm::Sha256: return evp.Sha256();
  }
  return nullptr;
}

}  // namespace

struct Hasher::State {
  Library Crypto;
  EVP_MD_CTX* Context = nullptr;
  bool Ok = false;
};

std::string Unavailable() {
  Library crypto;
  return crypto.Open() ? std::string() : crypto.Why();
}

// Nothing is loaded until a digest is begun: a Hasher made for a run that
// hashes nothing costs nothing.
Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm), state_(std::make_unique<State>()) {}

Hasher::~Hasher() {
  if (state_->Context != nullptr) state_->Crypto.Get().ContextFree(state_->Context);
}

bool Hasher::Reset() {
  state_->Ok = false;
  if (!state_->Crypto.Open()) return false;
  const Calls& evp = state_->Crypto.Get();
  if (state_->Context == nullptr) state_->Context = evp.ContextNew();
  state_->Ok = state_->Context != nullptr && evp.Init(state_->Context, Method(evp, algorithm_), nullptr) == 1;
  return state_->Ok;
}

void Hasher::Update(std::span<const std::uint8_t> bytes) {
  if (state_->Ok && !bytes.empty())
    state_->Ok = state_->Crypto.Get().Update(state_->Context, bytes.data(), bytes.size()) == 1;
}

bool Hasher::Finish(Digest& digest) {
  unsigned int size = 0;
  const bool done = state_->Ok && state_->Crypto.Get().Final(state_->Context, digest.data(), &size) == 1 &&
                    size == DigestSize(algorithm_);
  state_->Ok = false;
  return done;
}

#else

struct Hasher::State {};

std::string Unavailable() { return "this build has no digests (it was built without OpenSSL's libcrypto)"; }

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm) {}
Hasher::~Hasher() = default;
bool Hasher::Reset() { return false; }
void Hasher::Update(std::span<const std::uint8_t>) {}
bool Hasher::Finish(Digest&) { return false; }

#endif

bool Available() { return Unavailable().empty(); }

}  // namespace host::digest
