#include "server/gzip.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace refserver {

namespace {

// Pieces of text compressed at once, and the dictionary each takes from the one before.
constexpr std::size_t kParallel = 4;
constexpr std::size_t kWindow = 32 * 1024;
// A gzip member's header: deflate, no name, no time, made on Unix.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// The text is read from `inner` in rounds of kParallel pieces. While one round is compressed,
// a thread per piece, the next is written; then the first is joined to the stream.
class GzipWriter final : public AnswerWriter {
 public:
  explicit GzipWriter(std::unique_ptr<AnswerWriter> inner) : inner_(std::move(inner)) {}
  ~GzipWriter() override {
    for (Round& round : rounds_) Join(round);
  }

  bool Write(std::string& out, std::size_t budget) override {
    Round& now = rounds_[current_];
    if (!started_) {
      out.append(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
      started_ = true;
      Fill(now, budget);
      Launch(now);
    }
    Round& next = rounds_[1 - current_];
    if (!now.last) {
      next.dictionary = Tail(now.texts[now.count - 1], now.dictionary);
      Fill(next, budget);
    }
    Join(now);
    for (std::size_t k = 0; k < now.count; ++k) {
      if (!now.pieces[k].ok) throw std::runtime_error("gzip failed");
      out += now.pieces[k].deflated;
      crc_ = crc32_combine(crc_, now.pieces[k].crc, static_cast<z_off_t>(now.texts[k].size()));
      length_ += now.texts[k].size();
    }
    if (!now.last) {
      Launch(next);
      current_ = 1 - current_;
      return true;
    }
    const std::uint32_t trailer[2] = {static_cast<std::uint32_t>(crc_),
                                      static_cast<std::uint32_t>(length_)};
    for (const std::uint32_t word : trailer) {
      for (int byte = 0; byte < 4; ++byte) out += static_cast<char>((word >> (8 * byte)) & 0xff);
    }
    return false;
  }

 private:
  struct Piece {
    std::string deflated;
    uLong crc = 0;
    bool ok = false;
  };
  struct Round {
    std::string texts[kParallel];
    Piece pieces[kParallel];
    std::size_t count = 0;
    bool last = false;       // the answer ends with this round
    std::string dictionary;  // the end of the text before the round
    std::vector<std::thread> workers;
  };

  // The last kWindow bytes of `before` then `text`.
  static std::string Tail(const std::string& text, const std::string& before) {
    if (text.size() >= kWindow) return text.substr(text.size() - kWindow);
    std::string tail = before + text;
    if (tail.size() > kWindow) tail.erase(0, tail.size() - kWindow);
    return tail;
  }

  void Fill(Round& round, std::size_t budget) {
    round.count = 0;
    bool more = true;
    while (round.count < kParallel && more) {
      round.texts[round.count].clear();
      more = inner_->Write(round.texts[round.count], budget);
      ++round.count;
    }
    round.last = !more;
  }

  // Each piece on a thread of its own; here when no thread is had.
  void Launch(Round& round) {
    for (std::size_t k = 0; k < round.count; ++k) {
      const bool last = round.last && k + 1 == round.count;
      try {
        round.workers.emplace_back([&round, k, last] { Compress(round, k, last); });
      } catch (const std::system_error&) {
        Compress(round, k, last);
      }
    }
  }
  static void Join(Round& round) {
    for (std::thread& worker : round.workers) worker.join();
    round.workers.clear();
  }

  // Raw deflate of text k, ended by a flush to a byte boundary (or as the stream's end), so that
  // the pieces' blocks follow one another in one stream.
  static void Compress(Round& round, std::size_t k, bool last) {
    Piece& piece = round.pieces[k];
    const std::string& text = round.texts[k];
    piece.ok = false;
    piece.crc =
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    std::string_view dictionary = round.dictionary;
    if (k > 0) {
      const std::string& before = round.texts[k - 1];
      dictionary =
          std::string_view(before).substr(before.size() > kWindow ? before.size() - kWindow : 0);
    }
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    if (!dictionary.empty()) {
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size()));
    }
    piece.deflated.resize(deflateBound(&z, text.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
    z.avail_out = static_cast<uInt>(piece.deflated.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.ok = z.avail_in == 0 && (last ? rc == Z_STREAM_END : rc == Z_OK);
    piece.deflated.resize(z.total_out);
    deflateEnd(&z);
  }

  std::unique_ptr<AnswerWriter> inner_;
  Round rounds_[2];
  std::size_t current_ = 0;  // the round being compressed
  uLong crc_ = crc32(0, nullptr, 0);
  std::uint64_t length_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<AnswerWriter> GzipAnswer(std::unique_ptr<AnswerWriter> inner) {
  return std::make_unique<GzipWriter>(std::move(inner));
}

bool AcceptsGzip(std::string_view value) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(start, end - start);
    const std::size_t semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.front())))
      coding.remove_prefix(1);
    while (!coding.empty() && std::isspace(static_cast<unsigned char>(coding.back())))
      coding.remove_suffix(1);
    if (coding == "gzip" || coding == "*") {
      if (semicolon == std::string_view::npos) return true;
      std::string params(item.substr(semicolon + 1));
      std::string compact;
      for (char c : params) {
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
      }
      // q=0, q=0.0, q=0.000 refuse; any other weight admits.
      if (compact.rfind("q=", 0) != 0) return true;
      // The search starts after "q=": "q=0.5" admits because of its 5.
      return compact.find_first_not_of("0.", 2) != std::string::npos;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace refserver
