#include "platform/transport/http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/data/faults.h"
#include "platform/data/result.h"
#include "platform/text/ordered_pieces.h"
#include "platform/transport/content_decoding.h"
#include "platform/transport/exchange_log.h"
#include "platform/transport/transport_seams.h"

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The connections and name lookups of the clients of one thread, while one of them lives: a
// request reuses the connection that the request before it left open, whichever client of the
// thread made it (resolution after the expand, say). When the last client of the thread goes, its
// connections are closed, so that none is left holding a server's worker between operations.
// Only its own thread uses it, so it needs no lock.
struct ThreadConnections {
  CURLSH* share = nullptr;
  int clients = 0;
  std::vector<curl_socket_t> sockets;  // those of its connections

  ~ThreadConnections() { Close(); }
  CURLSH* Share() {
    if (!share && (share = curl_share_init()) != nullptr) {
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return share;
  }
  void Close() {
    if (share && curl_share_cleanup(share) == CURLSHE_OK) share = nullptr;
  }
};

ThreadConnections& Connections() {
  thread_local ThreadConnections connections;
  return connections;
}

// The sockets of a thread's connections are known, so that QuickAck can reach the one that a
// transfer uses (the transport does not tell it before the transfer ends).
// No exception may leave a callback: it would unwind through the transport library, which then
// never frees what the transfer holds. Each callback stops its transfer instead.
curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    Connections().sockets.push_back(fd);
  } catch (...) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int OnCloseSocket(void*, curl_socket_t fd) {
  std::vector<curl_socket_t>& sockets = Connections().sockets;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] == fd) {
      sockets[i] = sockets.back();
      sockets.pop_back();
      break;
    }
  }
  return ::close(fd);
}

// Below this many inflated bytes an answer asked compressed is not held to the ratio: small
// answers compress far better than large ones.
constexpr std::uint64_t kInflationFloor = std::uint64_t{1} << 20;

// The pieces of an answer after which the client stops acknowledging at once (QuickAck).
constexpr int kQuickAcks = 64;

// A body sink fed on a thread of its own, for an answer that the transport inflates: inflating
// the pieces and reading them overlap instead of taking turns on the transfer's thread. The
// pieces are gathered into slots of kPiece bytes, at most kSlots of them waiting for the sink
// (4 MiB); the transfer waits while they do.
class SinkThread {
 public:
  explicit SinkThread(const VakHttpBodySink& sink) : sink_(sink) {
    if (hand_.Start(1, [this] { Run(); }) == 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  }
  ~SinkThread() { Finish(); }
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  // Hands a piece over; false once the sink has stopped the transfer, with what it said in `why`.
  bool Give(std::string_view piece, std::string& why) {
    if (!open_) {
      open_ = hand_.Slot(made_);
      if (!open_) {
        why = why_;  // the sink's thread wrote it before it stopped the hand-off
        return false;
      }
      open_->clear();
    }
    open_->append(piece.data(), piece.size());
    if (open_->size() >= kPiece) {
      open_ = nullptr;
      hand_.Made(made_++);
    }
    return true;
  }
  // Waits until the sink has taken every piece given; false when it stopped the transfer.
  bool Finish() {
    if (finished_) return !stopped_;
    finished_ = true;
    if (open_) {
      open_ = nullptr;
      hand_.Made(made_++);
    }
    hand_.Close(made_);
    try {
      hand_.Finish();
    } catch (...) {  // what the sink threw (memory)
      stopped_ = true;
      why_ = "memory ran out while the answer was read";
    }
    return !stopped_;
  }
  // What the sink said when it stopped the transfer; read once Finish has returned.
  const std::string& Why() const { return why_; }

 private:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  static constexpr std::size_t kSlots = 16;

  void Run() {
    for (std::size_t k = 0;; ++k) {
      std::string* piece = hand_.Take(k);
      if (!piece) return;
      const bool more = sink_(*piece, why_);
      hand_.GiveBack(k);
      if (!more) {
        stopped_ = true;
        hand_.Stop();
        return;
      }
    }
  }

  const VakHttpBodySink& sink_;
  std::string* open_ = nullptr;  // the slot being filled
  std::size_t made_ = 0;         // slots handed over
  bool finished_ = false;
  bool stopped_ = false;  // by the sink; read by the transfer once Finish has joined its thread
  std::string why_;       // the sink's own, until it stops
  // Declared last: its thread ends before the members that it uses go.
  vak_text::OrderedPieces<std::string> hand_{kSlots};
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsIdentity(const char* encoding) {
  const std::string_view coding = Trimmed(encoding);
  return coding.empty() || (coding.size() == 8 && strncasecmp(coding.data(), "identity", 8) == 0);
}

// Whether `encoding` (an answer's Content-Encoding) is one coding among those `asked` (a
// comma-separated list, as sent in Accept-Encoding).
bool WasAsked(std::string_view asked, const char* encoding) {
  const std::string_view coding = Trimmed(encoding);
  while (!asked.empty()) {
    const std::size_t comma = asked.find(',');
    const std::string_view one = Trimmed(asked.substr(0, comma));
    if (!one.empty() && one.size() == coding.size() &&
        strncasecmp(one.data(), coding.data(), one.size()) == 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    asked.remove_prefix(comma + 1);
  }
  return false;
}

// One request as it goes: the answer's body, what stopped it on our side, and each attempt
// that the transport made (it sends a request again when a reused connection closed before
// answering).
// What a record keeps of an answer's start (as the exchange record does).
constexpr std::size_t kSunkStart = 2048;

struct Transfer {
  // Why the transfer was stopped from this side, when it was.
  // kCoding: the compressed stream is at fault; kCodingCut: it stops before its end.
  enum class Stop {
    kNone,
    kTooLarge,
    kInflation,
    kUnaskedEncoding,
    kCoding,
    kCodingCut,
    kOutOfMemory,
    kSink
  };

  CURL* curl = nullptr;
  std::uint64_t limit = 0;
  bool decoding = false;  // the transport inflates what was asked compressed
  std::string asked;      // the encodings asked for, as sent
  std::unique_ptr<vak_transport::ContentDecoder> decoder;  // this answer's, when compressed
  std::uint64_t wire = 0;                                  // the compressed bytes that came
  std::string codingWhy;  // kCoding, kCodingCut: what is wrong with the stream
  double maxInflation = 0;
  const VakHttpBodySink* sink = nullptr;
  std::unique_ptr<SinkThread> sinkThread;  // feeds the sink of an inflated answer

  bool started = false;   // the first bytes of the body came
  bool toSink = false;    // this body goes to the sink
  bool keepSunk = false;  // and is held as well, for the host's observer
  Stop stop = Stop::kNone;
  std::string sinkWhy;  // what the sink said when it stopped the transfer
  std::string encoding;
  bool headersComplete = false;
  std::uint64_t bodyBytes = 0;  // as held: inflated when the transport inflates
  // The first bytes that went to the sink, for the record of an answer that the caller could
  // not use.
  std::string sunkStart;

  char* data = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  int quickAcks = 0;

  struct Attempt {
    Clock::time_point start;
    long long sent = 0;
  };
  std::vector<Attempt> attempts;

  ~Transfer() { std::free(data); }

  bool Grow(std::size_t next) {
    char* grown = static_cast<char*>(std::realloc(data, next));
    if (!grown) return false;
    data = grown;
    capacity = next;
    return true;
  }
  bool Reserve(std::size_t n) {
    if (n + 1 <= capacity) return true;
    std::size_t next = capacity ? capacity : 16384;
    while (next < n + 1) next *= 2;
    return Grow(next);
  }
  // Room for the whole answer at once when it announces its length (and comes plain).
  void SizeFromContentLength() {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
    if (length > 0 && static_cast<std::uint64_t>(length) <= limit) {
      Grow(static_cast<std::size_t>(length) + 1);
    }
  }
  VakHttpAnswer TakeAnswer() {
    if (!Reserve(size)) return {};
    data[size] = '\0';
    VakHttpAnswer answer(data, size);
    data = nullptr;
    size = capacity = 0;
    return answer;
  }

  // Decides, at the first bytes of a body, where they go.
  bool Start(long status, const char* contentEncoding) {
    started = true;
    if (contentEncoding && !IsIdentity(contentEncoding)) {
      // Only a coding that was asked for is inflated: another one (deflate, br, x-gzip, two
      // codings) is refused as it is when none was asked.
      if (decoding && WasAsked(asked, contentEncoding)) {
        decoder = vak_transport::DecoderFor(Trimmed(contentEncoding));
      }
      if (!decoder) {
        encoding = contentEncoding;
        stop = Stop::kUnaskedEncoding;
        return false;
      }
    }
    toSink = sink && *sink && status >= 200 && status <= 299;
    if (!toSink && !decoder && curl) SizeFromContentLength();
    if (toSink && decoder && curl) {
      try {
        sinkThread = std::make_unique<SinkThread>(*sink);
      } catch (const std::system_error&) {
        // No thread to be had: the sink is fed here, as for a plain answer.
      }
    }
    return true;
  }

  // Takes `n` bytes of the body; false stops the transfer.
  bool Take(const char* piece, std::size_t n, long long wireBytes) {
    if (bodyBytes + n > limit) {
      stop = Stop::kTooLarge;
      return false;
    }
    if (decoder && bodyBytes + n > kInflationFloor &&
        static_cast<double>(bodyBytes + n) >
            maxInflation * static_cast<double>(wireBytes > 0 ? wireBytes : 1)) {
      stop = Stop::kInflation;
      return false;
    }
    bodyBytes += n;
    if (toSink) {
      if (sunkStart.size() < kSunkStart) {
        sunkStart.append(piece, std::min(n, kSunkStart - sunkStart.size()));
      }
      if (!(sinkThread ? sinkThread->Give(std::string_view(piece, n), sinkWhy)
                       : (*sink)(std::string_view(piece, n), sinkWhy))) {
        stop = Stop::kSink;
        return false;
      }
      if (!keepSunk) return true;
    }
    if (!Reserve(size + n)) {
      stop = Stop::kOutOfMemory;
      return false;
    }
    std::memcpy(data + size, piece, n);
    size += n;
    return true;
  }
};

const char* HeaderValue(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) {
    return nullptr;
  }
  return header->value;
}

std::size_t OnData(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->stop != Transfer::Stop::kNone) return 0;
  try {
    if (!t->started) {
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (!t->Start(status, HeaderValue(t->curl, "Content-Encoding"))) return 0;
    }
    if (!t->decoder) return t->Take(ptr, n, static_cast<long long>(n)) ? n : 0;
    t->wire += n;
    std::string why;
    const bool ok = t->decoder->Write(
        std::string_view(ptr, n),
        [t](std::string_view inflated) {
          return t->Take(inflated.data(), inflated.size(), static_cast<long long>(t->wire));
        },
        why);
    if (ok) return n;
    if (t->stop == Transfer::Stop::kNone) {
      t->stop = Transfer::Stop::kCoding;
      t->codingWhy = why;
    }
    return 0;
  } catch (...) {
    t->stop = Transfer::Stop::kOutOfMemory;
    return 0;
  }
}

std::size_t OnHeader(char* line, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n >= 5 && std::memcmp(line, "HTTP/", 5) == 0) t->headersComplete = false;
  if ((n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n')) {
    t->headersComplete = true;
  }
  return n;
}

// Acknowledges what came at once instead of after the delayed-acknowledgement timer: a server
// that writes its answer in several small pieces with Nagle's rule on waits for the
// acknowledgement of one piece before it sends the next, about 40 ms each on Linux.
// Only the first pieces count: later ones come in full segments, which Nagle's rule does not
// hold back. The thread's other connections, if any, are idle and lose nothing.
void QuickAck(Transfer& t) {
  if (t.quickAcks >= kQuickAcks) return;
  ++t.quickAcks;
  const int on = 1;
  for (const curl_socket_t fd : Connections().sockets) {
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }
}

// What the host's observer is told while a transfer is under way.
struct Observed {
  const vakhost::TransferObserver* observer = nullptr;
  const char* method = "";
  std::string url;  // as it may be shown
  Clock::time_point start;
};

int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t uploaded) {
  const auto* o = static_cast<const Observed*>(user);
  try {
    vakhost::TransferProgress p;
    p.method = o->method;
    p.url = o->url;
    p.bytesSent = uploaded;
    p.bytesReceived = downloaded;
    p.bytesExpected = downloadTotal > 0 ? downloadTotal : -1;
    p.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - o->start).count();
    o->observer->progress(p);
  } catch (...) {
    // Progress is only shown: a failure to show it does not stop the transfer.
  }
  return 0;
}

// Tells the host's observer, when it has one, that a transfer ended, before its answer is used.
void TellDone(const vakhost::TransferObserver* observer, bool post, const std::string& url,
              std::string_view requestBody, const VakHttpOutcome& outcome, std::string_view answer,
              std::uint64_t bodyBytes) {
  if (!observer || !observer->done) return;
  const std::string shown = VakHttpUrlForDisplay(url);
  vakhost::TransferDone d;
  d.method = post ? "POST" : "GET";
  d.url = shown;
  d.requestBody = post ? requestBody : std::string_view();
  d.status = outcome.Completed() ? outcome.status : 0;
  d.completed = outcome.Completed();
  d.answer = answer;
  d.bodyBytes = static_cast<long long>(bodyBytes);
  observer->done(d);
}

// Each request header block that goes out starts an attempt: within one transfer (no
// redirects are followed) a second one is the transport sending the request again.
int OnDebug(CURL*, curl_infotype type, char*, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    try {
      t->attempts.push_back({Clock::now(), 0});
    } catch (...) {
      t->stop = Transfer::Stop::kOutOfMemory;  // the record would miss an attempt
    }
  } else if (type == CURLINFO_DATA_OUT && !t->attempts.empty()) {
    t->attempts.back().sent += static_cast<long long>(size);
  } else if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) {
    QuickAck(*t);
  }
  return 0;
}

bool IsTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// The one place where what the transport library says about a transfer becomes the platform's
// outcome. `code` is the transfer's result, `errorText` the library's words for it; what this
// side stopped (the limit, the inflation bound, an encoding not asked for, memory, the sink)
// comes first, since the library then only says that writing failed.
VakHttpOutcome OutcomeOf(CURLcode code, const char* errorText, const Transfer& t) {
  VakHttpOutcome o;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  o.detail = errorText && *errorText ? errorText : curl_easy_strerror(code);
  switch (t.stop) {
    case Transfer::Stop::kTooLarge:
      o.end = VakHttpEnd::kTooLarge;
      o.limit = t.limit;
      return o;
    case Transfer::Stop::kInflation:
      o.end = VakHttpEnd::kInflatesTooMuch;
      o.limit = t.bodyBytes;
      o.detail = "more than " + std::to_string(static_cast<long long>(t.maxInflation)) +
                 " times the bytes that came";
      return o;
    case Transfer::Stop::kUnaskedEncoding:
      o.end = VakHttpEnd::kUnaskedEncoding;
      o.encoding = t.encoding;
      return o;
    case Transfer::Stop::kCoding:
      o.end = VakHttpEnd::kFailed;
      o.detail = t.codingWhy;
      return o;
    case Transfer::Stop::kCodingCut:
      o.end = VakHttpEnd::kCutShort;
      o.detail = t.codingWhy;
      return o;
    case Transfer::Stop::kOutOfMemory:
      o.end = VakHttpEnd::kOutOfMemory;
      return o;
    case Transfer::Stop::kSink:
      o.end = VakHttpEnd::kStopped;
      o.detail = t.sinkWhy;
      return o;
    case Transfer::Stop::kNone:
      break;
  }
  switch (code) {
    case CURLE_OK: {
      // An empty body never reached the write callback: its encoding is judged here.
      const char* encoding = HeaderValue(t.curl, "Content-Encoding");
      if (encoding && !IsIdentity(encoding) && !(t.decoding && WasAsked(t.asked, encoding))) {
        o.end = VakHttpEnd::kUnaskedEncoding;
        o.encoding = encoding;
        return o;
      }
      o.end = VakHttpEnd::kCompleted;
      o.status = status;
      o.detail.clear();
      return o;
    }
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // The scheme of a connection made is http or https: what came on it was not HTTP (the
      // library takes no answer without a status line).
      char* scheme = nullptr;
      curl_easy_getinfo(t.curl, CURLINFO_SCHEME, &scheme);
      o.end = scheme ? VakHttpEnd::kNotHttp : VakHttpEnd::kSchemeRefused;
      return o;
    }
    case CURLE_URL_MALFORMAT:
      o.end = VakHttpEnd::kBadUrl;
      return o;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      o.end = VakHttpEnd::kUnknownHost;
      return o;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &osError);
      o.end = osError == ECONNREFUSED ? VakHttpEnd::kRefused : VakHttpEnd::kNoConnection;
      return o;
    }
    case CURLE_OPERATION_TIMEDOUT:
      o.end = VakHttpEnd::kTimedOut;
      return o;
    case CURLE_GOT_NOTHING:
      o.end = VakHttpEnd::kNoAnswer;
      o.detail.clear();
      return o;
    case CURLE_PARTIAL_FILE:
      o.end = VakHttpEnd::kCutShort;
      return o;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      o.end = status == 0 && !t.started ? VakHttpEnd::kNoAnswer : VakHttpEnd::kCutShort;
      return o;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:  // later versions of the library name an oversized header so
      o.end = VakHttpEnd::kHeaderTooLarge;
      o.limit = CURL_MAX_HTTP_HEADER;
      return o;
#endif
    case CURLE_FILESIZE_EXCEEDED:
      o.end = VakHttpEnd::kTooLarge;
      o.limit = t.limit;
      return o;
    case CURLE_OUT_OF_MEMORY:
      // The library holds a header line of at most CURL_MAX_HTTP_HEADER bytes and says "out of
      // memory" for a longer one: before the header is complete that is what happened.
      if (!t.started && !t.headersComplete) {
        o.end = VakHttpEnd::kHeaderTooLarge;
        o.limit = CURL_MAX_HTTP_HEADER;
      } else {
        o.end = VakHttpEnd::kOutOfMemory;
      }
      return o;
    case CURLE_ABORTED_BY_CALLBACK:
      o.end = VakHttpEnd::kStopped;
      return o;
    default:
      o.end = IsTlsFailure(code) ? VakHttpEnd::kTlsFailure : VakHttpEnd::kFailed;
      return o;
  }
}

// What makes `url` unreadable as a URL, for people. Nothing of the URL is quoted but a port of
// digits, and that only when the URL holds no '@' (a password may stand before one).
std::string UrlProblem(const std::string& url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (c == '\r') return "it holds a control character (CR)";
    if (c == '\n') return "it holds a control character (LF)";
    if (c == '\t') return "it holds a control character (TAB)";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    return std::string("it holds a control character (") + hex + ")";
  }
  if (url.find(' ') != std::string::npos) return "it holds a blank (write one as %20)";
  CURLU* parsed = curl_url();
  if (!parsed) return "no memory to read it";
  std::unique_ptr<CURLU, void (*)(CURLU*)> owner(parsed, &curl_url_cleanup);
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string authority = url.substr(start, end - start);
  const std::size_t open = authority.find('[');
  if (code == CURLUE_BAD_IPV6 && open != std::string::npos &&
      authority.find(']', open) == std::string::npos) {
    return "the '[' that opens its IPv6 address has no ']' to close it";
  }
  if (code == CURLUE_BAD_IPV6) return "its IPv6 address in brackets cannot be read";
  if (url.find('@', start) != std::string::npos) {
    return "a '/', '?', '#' or '@' in its user name or password must be percent-encoded (%2F, "
           "%3F, %23, %40)";
  }
  if (code == CURLUE_BAD_PORT_NUMBER) {
    const std::size_t colon = authority.rfind(':');
    const std::size_t close = authority.rfind(']');
    const std::string port =
        colon == std::string::npos || (close != std::string::npos && colon < close)
            ? std::string()
            : authority.substr(colon + 1);
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
      return "its port " + port + " is out of range (1 to 65535)";
    }
    return "its port is not a number from 1 to 65535";
  }
  if (code == CURLUE_NO_HOST) return "it names no host";
  if (code == CURLUE_BAD_HOSTNAME) return "its host name holds a character a host name cannot";
  if (code == CURLUE_OK) return "libcurl cannot read it";
  return std::string("libcurl cannot read it (") + curl_url_strerror(code) + ")";
}

// The stand-in of vakhost::SetHttpStandIn; null: the network.
std::mutex g_standInMutex;
std::shared_ptr<const vakhost::HttpStandIn> g_standIn;

std::shared_ptr<const vakhost::HttpStandIn> CurrentStandIn() {
  std::lock_guard lock(g_standInMutex);
  return g_standIn;
}

long long MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

std::size_t vakhost::DefaultMaxAnswerBytes() {
  constexpr std::size_t kMost = std::size_t{16} << 30;
  constexpr std::size_t kLeast = std::size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kMost;
  const std::size_t half = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
  return half < kLeast ? kLeast : (half < kMost ? half : kMost);
}

// The codings that ContentDecoder inflates.
std::string vakhost::InflatableEncodings() { return "gzip, zstd"; }

struct VakHttpClient::Impl {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  bool expectDisabled = false;
  bool hasContentType = false;
  // The record of the last request and the start of an answer that went to a sink, for a note
  // that the answer could not be used.
  vak_detail::ExchangePlace lastRecord;
  std::string lastSunkStart;

  ~Impl() {
    if (headers) curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }

  // Appends a line to the headers; on failure the list stays as it was.
  int AddHeader(const char* line) {
    curl_slist* grown = curl_slist_append(headers, line);
    if (!grown) return VAK_E_FAIL;
    headers = grown;
    return VAK_S_OK;
  }

  // Before a POST: without "Expect:" libcurl asks large bodies to be confirmed first, which
  // costs a round trip; and a request goes without content type unless the caller gave one.
  bool PreparePost() {
    if (expectDisabled) return true;
    if (AddHeader("Expect:") < 0) return false;
    if (!hasContentType && AddHeader("Content-Type:") < 0) return false;
    expectDisabled = true;
    return true;
  }

  static VakHttpReply NotSent(VakHttpEnd end, const char* why) {
    VakHttpReply reply;
    reply.outcome.end = end;
    reply.outcome.detail = why;
    return reply;
  }

  VakHttpReply Perform(const std::string& url, std::string_view body, bool post,
                       const VakHttpBodySink* sink) {
    lastRecord = {};
    lastSunkStart.clear();
    if (vak_detail::CountCallAndCheckFault(post ? vakhost::Operation::kHttpPost
                                                : vakhost::Operation::kHttpGet)) {
      return NotSent(VakHttpEnd::kInjected, "an injected fault");
    }
    if (post && !PreparePost()) return NotSent(VakHttpEnd::kNotSent, "no memory for the headers");
    const vakhost::HttpSettings settings = vakhost::GetHttpSettings();
    if (const auto standIn = CurrentStandIn()) {
      return AskStandIn(*standIn, settings, url, body, post, sink);
    }
    if (!curl) {
      GlobalInit();
      curl = curl_easy_init();
      if (!curl) return NotSent(VakHttpEnd::kNotSent, "no transfer handle");
      curl_easy_setopt(curl, CURLOPT_SHARE, Connections().Share());
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
      curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
    }
    Transfer t;
    t.curl = curl;
    t.limit = settings.maxBodyBytes;
    t.decoding = !settings.acceptEncoding.empty();
    t.asked = settings.acceptEncoding;
    t.maxInflation = settings.maxInflation;
    t.sink = sink;
    char error[CURL_ERROR_SIZE] = {};

    // Options are set again for each request; the handle keeps its connection cache.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server is reached over HTTP only: a "Url" naming another scheme (file:, ftp:, ...)
    // gives no answer instead of reading elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Answers are asked for uncompressed and never inflated unless encodings are asked for: on
    // the loopback and the local network that the server shares with its clients, compressing
    // a large answer costs both sides more time than it saves, and an answer inflated without
    // bound is a way to exhaust the client's memory.
    // What was asked is inflated here (ContentDecoder), not by the library, which would inflate
    // any coding it knows and take a gzip cut before its trailer or followed by more.
    if (t.decoding) {
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, settings.acceptEncoding.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    } else {
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "identity");
      curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    // The debug callback sees each request that goes out, a request sent again included.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    if (post) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const auto observer = vak_detail::CurrentTransferObserver();
    t.keepSunk = observer && observer->done && observer->answersOfSinks;
    Observed observed;
    if (observer && observer->progress) {
      observed = {observer.get(), post ? "POST" : "GET", VakHttpUrlForDisplay(url), Clock::now()};
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &observed);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    const Clock::time_point start = Clock::now();
    const CURLcode code = curl_easy_perform(curl);
    // A compressed answer is whole when its stream ended with it.
    if (code == CURLE_OK && t.decoder && t.stop == Transfer::Stop::kNone &&
        !t.decoder->Finish(t.codingWhy)) {
      t.stop = Transfer::Stop::kCodingCut;
    }
    // The sink has the whole answer, or has stopped it, before the transfer is judged.
    if (t.sinkThread && !t.sinkThread->Finish() && t.stop == Transfer::Stop::kNone) {
      t.stop = Transfer::Stop::kSink;
      t.sinkWhy = t.sinkThread->Why();
    }
    const Clock::time_point end = Clock::now();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    if (observed.observer) {
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, nullptr);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    }

    VakHttpReply reply;
    reply.outcome = OutcomeOf(code, error, t);
    if (reply.outcome.end == VakHttpEnd::kBadUrl) reply.outcome.detail = UrlProblem(url);
    Record(post, url, reply.outcome, t, start, end);
    lastRecord = vak_detail::LastExchangePlace();
    lastSunkStart = std::move(t.sunkStart);
    TellDone(observer.get(), post, url, body, reply.outcome,
             std::string_view(t.data ? t.data : "", t.size), t.bodyBytes);
    if (reply.outcome.Answered() && !t.toSink) {
      reply.answer = t.TakeAnswer();
      if (!reply.answer) reply.outcome = {VakHttpEnd::kOutOfMemory, 0, 0, {}, {}};
    }
    return reply;
  }

  // One exchange for each attempt: those before the last got no answer on a connection that
  // the server had closed, and the transport sent the request again.
  void Record(bool post, const std::string& url, const VakHttpOutcome& outcome, const Transfer& t,
              Clock::time_point start, Clock::time_point end) const {
    if (!vak_detail::RecordingExchanges()) return;
    const char* method = post ? "POST" : "GET";
    for (std::size_t i = 0; i + 1 < t.attempts.size(); ++i) {
      vakhost::HttpExchange e;
      e.method = method;
      e.url = url;
      e.outcome.end = VakHttpEnd::kNoAnswer;
      e.sentAgain = true;
      e.outcome.detail =
          "the server closed the reused connection; the request was sent again on a new one";
      e.ms = MillisecondsBetween(i == 0 ? start : t.attempts[i].start, t.attempts[i + 1].start);
      e.bytesSent = t.attempts[i].sent;
      vak_detail::RecordExchange(std::move(e), {});
    }
    vakhost::HttpExchange e;
    e.method = method;
    e.url = url;
    e.outcome = outcome;
    e.ms = MillisecondsBetween(t.attempts.size() > 1 ? t.attempts.back().start : start, end);
    curl_off_t received = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    e.bytesSent = t.attempts.empty() ? 0 : t.attempts.back().sent;
    e.bytesReceived = received;
    if (outcome.Completed()) {
      if (const char* mark = HeaderValue(curl, "X-Advfilter-Partial")) e.partial = mark;
    }
    vak_detail::RecordExchange(std::move(e), std::string_view(t.data ? t.data : "", t.size));
  }

  // A request answered by the stand-in, under the rules of a transfer, and recorded like one.
  VakHttpReply AskStandIn(const vakhost::HttpStandIn& standIn,
                          const vakhost::HttpSettings& settings, const std::string& url,
                          std::string_view body, bool post, const VakHttpBodySink* sink) {
    const Clock::time_point start = Clock::now();
    vakhost::StandInRequest exchange;
    exchange.post = post;
    exchange.url = url;
    for (const curl_slist* h = headers; h; h = h->next) exchange.headers.emplace_back(h->data);
    if (post) exchange.body.assign(body.data() ? body.data() : "", body.size());
    vakhost::StandInReply answer;
    const int rc = standIn(exchange, answer);

    const char* encoding = nullptr;
    const char* partial = nullptr;
    for (const auto& [name, value] : answer.headers) {
      if (strcasecmp(name.c_str(), "Content-Encoding") == 0) encoding = value.c_str();
      if (strcasecmp(name.c_str(), "X-Advfilter-Partial") == 0) partial = value.c_str();
    }
    Transfer t;
    t.limit = settings.maxBodyBytes;
    t.sink = sink;
    VakHttpReply reply;
    if (rc < 0) {
      reply.outcome.end = VakHttpEnd::kStandInFailed;
    } else if (!t.Start(answer.status, encoding) ||
               (!answer.body.empty() && !t.Take(answer.body.data(), answer.body.size(),
                                                static_cast<long long>(answer.body.size())))) {
      reply.outcome = OutcomeOf(CURLE_WRITE_ERROR, "", t);
    } else {
      reply.outcome.end = VakHttpEnd::kCompleted;
      reply.outcome.status = answer.status;
    }

    if (vak_detail::RecordingExchanges()) {
      vakhost::HttpExchange e;
      e.method = post ? "POST" : "GET";
      e.url = url;
      e.outcome = reply.outcome;
      e.ms = MillisecondsBetween(start, Clock::now());
      e.bytesSent = static_cast<long long>(exchange.body.size());
      e.bytesReceived = rc < 0 ? 0 : static_cast<long long>(answer.body.size());
      if (partial && reply.outcome.Completed()) e.partial = partial;
      vak_detail::RecordExchange(std::move(e), answer.body);
      lastRecord = vak_detail::LastExchangePlace();
      lastSunkStart = std::move(t.sunkStart);
    }
    const auto observer = vak_detail::CurrentTransferObserver();
    const bool shown = !t.toSink || (observer && observer->answersOfSinks);
    TellDone(observer.get(), post, url, exchange.body, reply.outcome,
             rc < 0 || !shown ? std::string_view() : std::string_view(answer.body),
             rc < 0 ? 0 : t.bodyBytes);
    if (reply.outcome.Answered() && !t.toSink) {
      reply.answer = t.TakeAnswer();
      if (!reply.answer) reply.outcome = {VakHttpEnd::kOutOfMemory, 0, 0, {}, {}};
    }
    return reply;
  }
};

bool vak_detail::HttpStandInSet() { return CurrentStandIn() != nullptr; }

void vakhost::SetHttpStandIn(HttpStandIn standIn) {
  std::shared_ptr<const HttpStandIn> next;
  if (standIn) next = std::make_shared<const HttpStandIn>(std::move(standIn));
  std::lock_guard lock(g_standInMutex);
  g_standIn = std::move(next);
}

VakHttpClient::VakHttpClient(void* /*reserved*/, int /*a*/, int /*b*/)
    : impl_(std::make_unique<Impl>()) {
  ++Connections().clients;
}

VakHttpClient::~VakHttpClient() {
  impl_.reset();  // its handle leaves the shared connections first
  ThreadConnections& connections = Connections();
  if (--connections.clients == 0) connections.Close();
}

int VakHttpClient::AddRequestHeaders(const char* line, unsigned int /*modifier*/) {
  if (!line) return VAK_E_INVALIDARG;
  std::string text(line);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  }
  if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return VAK_E_INVALIDARG;
  if (text.size() >= 13 && strncasecmp(text.c_str(), "content-type:", 13) == 0) {
    impl_->hasContentType = true;
  }
  return impl_->AddHeader(text.c_str());
}

void VakHttpClient::MarkAnswerUnusable(std::string_view what, std::string_view answer) {
  vak_detail::NoteUnusable(impl_->lastRecord, what,
                           answer.empty() ? std::string_view(impl_->lastSunkStart) : answer);
}

VakHttpReply VakHttpClient::Get(const std::string& url, const VakHttpBodySink* sink) {
  return impl_->Perform(url, {}, false, sink);
}

VakHttpReply VakHttpClient::Post(const std::string& url, std::string_view body,
                                 const VakHttpBodySink* sink) {
  return impl_->Perform(url, body, true, sink);
}

namespace {

// The platform's signature over the owned form.
int Hand(VakHttpReply reply, char** response, int* responseLength, int* httpStatus) {
  if (httpStatus) *httpStatus = static_cast<int>(reply.outcome.status);
  const int rc = VakHttpResultCode(reply.outcome);
  if (rc < 0) return rc;
  if (responseLength) {
    *responseLength =
        reply.answer.size() > INT_MAX ? INT_MAX : static_cast<int>(reply.answer.size());
  }
  *response = reply.answer.Release();
  return VAK_S_OK;
}

}  // namespace

int VakHttpClient::Get(const char* url, int /*mode*/, char** response, int* responseLength,
                       int* httpStatus) {
  if (response) *response = nullptr;
  if (!url || !response) return VAK_E_INVALIDARG;
  return Hand(Get(std::string(url)), response, responseLength, httpStatus);
}

int VakHttpClient::Post(const char* url, int /*mode*/, const char* body, int bodyLength,
                        int /*format*/, int* responseLength, char** response, int* httpStatus) {
  if (response) *response = nullptr;
  if (!url || !response) return VAK_E_INVALIDARG;
  std::size_t length = body ? std::strlen(body) : 0;
  if (bodyLength >= 0 && static_cast<std::size_t>(bodyLength) < length) {
    length = static_cast<std::size_t>(bodyLength);
  }
  return Hand(Post(std::string(url), std::string_view(body ? body : "", length)), response,
              responseLength, httpStatus);
}

std::string VakHttpUrlForDisplay(std::string_view url) {
  std::string text(url);
  CURLU* parsed = curl_url();
  if (!parsed) return "(a URL that cannot be read)";
  std::unique_ptr<CURLU, void (*)(CURLU*)> owner(parsed, &curl_url_cleanup);
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS;
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) {
    // Credentials stand before an '@' of the authority: a text without one holds none.
    if (text.find('@') == std::string::npos) return text;
    return "(a URL that cannot be read)";
  }
  bool credentials = false;
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    char* value = nullptr;
    if (curl_url_get(parsed, part, &value, 0) == CURLUE_OK && value) {
      credentials = true;
      curl_free(value);
      curl_url_set(parsed, part, nullptr, 0);
    }
  }
  if (!credentials) return text;
  char* shown = nullptr;
  if (curl_url_get(parsed, CURLUPART_URL, &shown, 0) != CURLUE_OK || !shown) {
    return "(a URL that cannot be read)";
  }
  std::string out(shown);
  curl_free(shown);
  return out;
}
