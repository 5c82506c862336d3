/*
 * Computes a digest of a result that is the same whatever order its paths came in. Each path
 * becomes a byte record and then a 32-byte hash, both made by a Hasher; the hashes gather in
 * hashes_, and Finish sorts a copy and hashes it behind a header. The constructor settles the
 * attribute list first, because each record depends on its order and length. A Hasher reuses its
 * buffers between records, so each thread of AddPaths works with its own. WriteDigest chooses the
 * list of a document to feed in and writes the outcome as JSON.
 */
#include "cli/output/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <span>
#include <thread>

#include "cli/output/json_writer.h"
#include "cli/output/occurrence_model.h"
#include "cli/output/occurrences.h"

namespace advfilter_cli {

namespace {

// The first field that Finish hashes, so changing it changes every digest, even that of an empty
// result.
constexpr std::string_view kVersion = "advfilter-digest-1";

// A text as it goes into a record: its length in decimal, ':', its bytes.
void AppendField(std::string& record, std::string_view text) {
  // A 64-bit length has at most 20 digits, so to_chars cannot run out of room and its error code
  // is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, text.size()).ptr;
  // The length keeps neighbouring fields apart: "ab" and "c" give "2:ab1:c", but "a" and "bc" give
  // "1:a2:bc".
  record.append(digits, static_cast<std::size_t>(end - digits));
  record += ':';
  record.append(text);
}

// The physical identifier of an identifier, or the text of a composite one.
std::string_view KeyOf(const VakPLMID& id, std::string& composite) {
  if (id.IsNull()) return {};
  if (id.IsSimpleId()) return id.PhysicalId();
  // The returned view points into `composite`, so the caller must keep that string alive and
  // unchanged while it uses the view.
  composite = id.ToString(0).str();
  return composite;
}

}  // namespace

// One SHA-256 context, used again for each record.
struct ResultDigest::Hasher {
  Hasher() : context(EVP_MD_CTX_new()) {
    if (!context) throw std::bad_alloc();
  }
  ~Hasher() { EVP_MD_CTX_free(context); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  Hash Of(std::string_view bytes) {
    Hash out{};
    unsigned int size = 0;
    // Initialising again discards what the context held from the record before.
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context, out.data(), &size) != 1) {
      throw std::bad_alloc();  // the library's only failure here is want of memory
    }
    return out;
  }

  // The record of a path (its elements' texts and attributes), hashed.
  Hash Record(const DigestElement* path, std::size_t count, std::size_t attributes) {
    record.clear();
    key.clear();
    // The occurrence key first: per level its instance, else its object.
    std::size_t level = 0;
    ForEachLevel(
        std::span<const DigestElement>(path, count),
        [](const DigestElement& e) { return !e.null && NamesInstance(e.type); },
        [&](const DigestElement& object, const DigestElement* instance) {
          const DigestElement& k = instance ? *instance : object;
          // A null key still uses up its level number and goes in as an empty text.
          JoinKey(key, level++, k.null ? std::string_view() : k.physicalId);
        });
    AppendField(record, key);
    for (std::size_t i = 0; i < count; ++i) {
      const DigestElement& e = path[i];
      if (e.null) {
        // A null element is this one character; its `attributes` pointer is not read.
        record += '0';
        continue;
      }
      // Identifier "AB", type "Part", name "P1" and one attribute that is lacking give
      // "12:AB4:Part2:P10".
      record += '1';
      AppendField(record, e.physicalId);
      AppendField(record, e.type);
      AppendField(record, e.name);
      for (std::size_t a = 0; a < attributes; ++a) {
        const std::optional<std::string_view>& value = e.attributes[a];
        if (!value) {
          // A lacking attribute is "0" but an empty value is "10:", so the two give different
          // records.
          record += '0';
          continue;
        }
        record += '1';
        AppendField(record, *value);
      }
    }
    return Of(record);
  }

  // The elements of a path of identifiers, with the values of `names`.
  template <class Range>
  Hash Identifiers(const Range& path, const std::vector<std::string>& names) {
    // Clearing `values` matters beyond reuse: the resize below then fills it with nullopt, and no
    // value of the previous path shows through.
    elements.clear();
    values.clear();
    composites.clear();
    std::size_t count = 0;
    for (const VakPLMID& id : path) {
      (void)id;
      ++count;
    }
    // Both vectors get their full size before the loop, since the elements keep views into
    // `composites` and pointers into `values` that a later growth would invalidate. The range is
    // walked once just to count, as it need not have a size().
    composites.resize(count);
    values.resize(count * names.size());
    std::size_t i = 0;
    for (const VakPLMID& id : path) {
      DigestElement& e = elements.emplace_back();
      e.null = id.IsNull();
      if (!e.null) {
        e.physicalId = KeyOf(id, composites[i]);
        e.type = id.Type();
        e.name = id.Name();
        const VakPLMIDAttributes* attributes = id.Attributes();
        std::string_view value;
        for (std::size_t a = 0; a < names.size(); ++a) {
          // One row per element, one column per name: with two names, element 2 and attribute 1
          // use slot 5.
          if (attributes && attributes->Find(names[a], value)) values[i * names.size() + a] = value;
        }
      }
      e.attributes = values.data() + i * names.size();
      ++i;
    }
    // The views are read here, before the call returns; what stays in `elements` afterwards must
    // not be used.
    return Record(elements.data(), elements.size(), names.size());
  }

  // Owned: the destructor frees it, and copying is deleted so that it is freed once.
  EVP_MD_CTX* context;
  std::string record;
  std::string key;
  std::vector<DigestElement> elements;
  std::vector<std::optional<std::string_view>> values;
  std::vector<std::string> composites;
};

ResultDigest::ResultDigest(const std::vector<std::string>& attributes)
    : attributes_(attributes), hasher_(std::make_unique<Hasher>()) {
  // Sorting comes first because unique drops only neighbouring duplicates: b, a, b becomes a, b.
  std::sort(attributes_.begin(), attributes_.end());
  attributes_.erase(std::unique(attributes_.begin(), attributes_.end()), attributes_.end());
}

// Defined here, where Hasher is complete, because unique_ptr needs the whole type to delete it.
ResultDigest::~ResultDigest() = default;

// Each element that is not null must point to attributes_.size() values in the order of
// Attributes(); Record reads that many without a check.
void ResultDigest::AddPath(const DigestElement* elements, std::size_t count) {
  hashes_.push_back(hasher_->Record(elements, count, attributes_.size()));
}

void ResultDigest::AddPath(const VakListValVakPLMID& path) {
  hashes_.push_back(hasher_->Identifiers(path, attributes_));
}

void ResultDigest::AddListed(const VakPLMID& id) {
  // A range of one element over a pointer, giving Identifiers the begin, end, ++ and != it needs
  // without copying the identifier into a list.
  const VakPLMID* one[] = {&id};
  struct One {
    const VakPLMID* const* at;
    const VakPLMID& operator*() const { return **at; }
    One& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const One& o) const { return at != o.at; }
  };
  struct Range {
    const VakPLMID* const* from;
    One begin() const { return {from}; }
    One end() const { return {from + 1}; }
  };
  hashes_.push_back(hasher_->Identifiers(Range{one}, attributes_));
}

void ResultDigest::AddPaths(const VakPathsArray& paths) {
  const VakPathsArray::Handles h = paths.View();
  const std::size_t first = hashes_.size();
  // All places exist before a thread starts, so the vector does not move and each thread writes
  // its own slots without a lock. Paths added earlier stay in front of `first`.
  hashes_.resize(first + h.paths);
  // Large arrays on a few threads, each hashing a share of the paths into its own places.
  constexpr std::size_t kPathsPerThread = 32768;
  // 100000 paths give 3 threads where the machine has as many, and fewer than 65536 give one.
  // hardware_concurrency may return 0; the inner max keeps the upper bound of clamp from falling
  // below 1.
  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::size_t>(h.paths / kPathsPerThread, 1,
                              std::min(8U, std::max(1U, std::thread::hardware_concurrency()))));
  const auto share = [&](std::size_t from, std::size_t to, Hasher& hasher) {
    for (std::size_t p = from; p < to; ++p) {
      hashes_[first + p] = hasher.Identifiers(HandleRange(h, p), attributes_);
    }
  };
  if (threads <= 1) {
    share(0, h.paths, *hasher_);
    return;
  }
  std::vector<std::thread> workers;
  std::vector<std::exception_ptr> failed(threads);
  // Rounded up so that no path is left over: 100000 paths on 3 threads make shares of 33334, and
  // min cuts the last one at 100000.
  const std::size_t each = (h.paths + threads - 1) / threads;
  for (unsigned t = 1; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the worker runs.
    workers.emplace_back([&, t] {
      try {
        Hasher hasher;
        share(std::min(h.paths, t * each), std::min(h.paths, (t + 1) * each), hasher);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for the
        // calling thread.
        failed[t] = std::current_exception();
      }
    });
  }
  try {
    share(0, std::min(h.paths, each), *hasher_);
  } catch (...) {
    // Held back as well, since the workers use local variables of this call and must be joined
    // before it unwinds.
    failed[0] = std::current_exception();
  }
  for (std::thread& w : workers) w.join();
  // Read only after the joins; if several shares failed, the one with the lowest number is
  // reported.
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

std::string ResultDigest::Finish() const {
  // A copy, so hashes_ is untouched and more paths can follow. Equal hashes are kept: a path added
  // twice counts twice.
  std::vector<Hash> sorted = hashes_;
  std::sort(sorted.begin(), sorted.end());
  std::string head;
  AppendField(head, kVersion);
  // The number of names marks where they end and the path hashes begin. For attributes a and b the
  // header is "18:advfilter-digest-1", "1:2", "1:a", "1:b".
  AppendField(head, std::to_string(attributes_.size()));
  for (const std::string& name : attributes_) AppendField(head, name);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) throw std::bad_alloc();
  Hash out{};
  unsigned int size = 0;
  // Failures are collected in `ok` rather than thrown at once, so the context is freed on every
  // outcome.
  bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(context, head.data(), head.size()) == 1;
  if (ok && !sorted.empty()) {
    // The hashes lie one after another in memory and go in with one call; without any paths the
    // digest covers the header alone.
    ok = EVP_DigestUpdate(context, sorted.data(), sorted.size() * sizeof(Hash)) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(context, out.data(), &size) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) throw std::bad_alloc();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (const unsigned char byte : out) {
    // High half first: byte 0x1f is written "1f".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

void WriteDigest(const ResultDocument& doc, OutputSink& out) {
  ResultDigest digest(doc.Attributes());
  // The list the result is: its paths, else its objects or the objects opened.
  const ResultDocument::Member* list = nullptr;
  for (const ResultDocument::Member& m : doc.Members()) {
    // There is no break, so the last member of paths wins.
    if (m.kind == ResultDocument::Member::Kind::kPaths) list = &m;
  }
  for (const ResultDocument::Member& m : doc.Members()) {
    // Considered only when there are no paths; the first identifier list other than "roots" is
    // taken.
    if (!list && m.kind == ResultDocument::Member::Kind::kIdentifiers && m.key != "roots") {
      list = &m;
    }
  }
  if (list && list->kind == ResultDocument::Member::Kind::kPaths) {
    digest.AddPaths(*list->paths);
  } else if (list) {
    list->ForEachIdentifier([&digest](const VakPLMID& id) { digest.AddListed(id); });
  }
  JsonWriter w(out, false);
  w.BeginObject();
  w.Key("rc");
  w.Int(doc.rc());
  w.Key("paths");
  w.Int(static_cast<long long>(digest.Paths()));
  w.Key("digest");
  w.String(digest.Finish());
  w.Key("of");
  // With neither kind of list the document still names "paths", with a count of 0 and the digest
  // of no paths.
  w.String(list ? list->key : "paths");
  if (!digest.Attributes().empty()) {
    w.Key("attributes");
    w.BeginArray();
    for (const std::string& name : digest.Attributes()) w.String(name);
    w.EndArray();
  }
  if (const ResultDocument::Member* cause = doc.Find("cause")) {
    w.Key("cause");
    w.Value(cause->value);
  }
  w.EndObject();
  out.Put('\n');
}

}  // namespace advfilter_cli
