// The answer of the progressive-expand service turned into identifiers: every root and object
// item is resolved in one batch query, and the same table then serves as the index through which
// the elements of every path become identifiers. The answer is usable when it is one JSON object
// with a "results" array; anything else (text cut short, another document, no answer at all) is
// a failure, never an empty result.
//
// The answer is read as a stream of events, piece by piece, without a document: each distinct
// physical identifier is held once, in an identifier table, and a path element is a 32-bit
// position in that table. Once the table is resolved, the positions become positions in the
// array of resolved identifiers that the paths array shares.

#include "execution/progressive_results.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "context/batch_resolution.h"
#include "context/diagnostics.h"
#include "platform/data/json_stream.h"
#include "platform/data/pod_array.h"

namespace {

using vak_detail::PodArray;

void TraceRoots(const VakListValVakUnicodeString& rootIds) {
  for (int i = 1; i <= rootIds.Size(); ++i) {
    VakUnicodeString position;
    position.BuildFromNum(i, "%d");
    const VakUnicodeString format = "Root #" + position + " PLMID = %s \n\n";
    std::printf(format.ConvertToChar(), rootIds[i].ConvertToChar());  // NOLINT: own format
  }
}

void TracePaths(const VakPathsArray& paths) {
  const int count = paths.Size();
  for (int p = 1; p <= count; ++p) {
    std::printf("-----------------------  Path (%d/%d)  -----------------------\n", p, count);
    const VakListValVakPLMID path = paths[p];
    for (int j = 1; j <= path.Size(); ++j) {
      std::printf("(%d/%d) : %s \n", j, path.Size(), path[j].ToString(0).ConvertToChar());
    }
  }
}

// Each distinct text once, by the order of first sight; a text's number is its position. A text
// may be marked listed (a root or an object item: a key of the resolution table).
//
// The texts lie side by side, each known by where it ends; an open-addressing index of 64-bit
// slots (32 bits of the text's hash, its number + 1), filled to three quarters at most, finds
// them, so that a lookup compares bytes only when the hash matches. When it grows, its slots move
// into one twice as large.
class TextTable {
 public:
  static constexpr std::uint32_t kFull = 0xFFFFFFFFU;

  static std::uint32_t Hash(std::string_view text) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(vak_detail::HashPhysicalId(text)) >> 32);
  }
  // The number of `text`, added when new; kFull when the table can take no more.
  std::uint32_t Find(std::string_view text) { return Find(text, Hash(text)); }
  // The same given the text's hash.
  std::uint32_t Find(std::string_view text, std::uint32_t h) {
    if (!Room(1)) return kFull;
    for (std::size_t i = Home(h);; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        const auto number = static_cast<std::uint32_t>(ends_.size());
        bytes_.Append(text.data(), text.size());
        ends_.push_back(bytes_.size());
        slots_[i] = Slot(h, number);
        return number;
      }
      if (Tag(slot) == h && Text(Number(slot)) == text) return Number(slot);
    }
  }
  // Looks `count` texts up in order, as Find does one by one: the slots of all are read first,
  // then what their first candidates need is fetched ahead, so that the cache misses overlap.
  void FindMany(const std::string_view* texts, const std::uint32_t* hashes, std::size_t count,
                std::uint32_t* out) {
    Room(count);
    for (std::size_t k = 0; k < count; ++k) {
      out[k] = kFull;
      for (std::size_t i = Home(hashes[k]); slots_[i] != 0; i = (i + 1) & mask_) {
        if (Tag(slots_[i]) != hashes[k]) continue;
        out[k] = Number(slots_[i]);
        __builtin_prefetch(&ends_[out[k]]);
        break;
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (out[k] != kFull && out[k] > 0) __builtin_prefetch(bytes_.data() + End(out[k] - 1));
    }
    for (std::size_t k = 0; k < count; ++k) out[k] = Find(texts[k], hashes[k]);
  }
  // Fetches ahead the slot where a text of hash `h` is looked for first.
  void Prefetch(std::uint32_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(h)]);
  }
  std::size_t Size() const { return ends_.size(); }
  std::string_view Text(std::uint32_t n) const {
    const std::uint64_t begin = n == 0 ? 0 : End(n - 1);
    return std::string_view(bytes_.data() + begin, static_cast<std::size_t>(End(n) - begin));
  }
  bool Listed(std::uint32_t n) const { return (ends_[n] & kListed) != 0; }
  void SetListed(std::uint32_t n, bool listed) {
    ends_[n] = listed ? ends_[n] | kListed : ends_[n] & ~kListed;
  }

 private:
  static constexpr std::uint64_t kListed = std::uint64_t{1} << 63;
  static std::uint32_t Tag(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
  static std::uint32_t Number(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot & 0xFFFFFFFFU) - 1;
  }
  static std::uint64_t Slot(std::uint32_t h, std::uint32_t number) {
    return (static_cast<std::uint64_t>(h) << 32) | (static_cast<std::uint64_t>(number) + 1);
  }
  std::uint64_t End(std::uint32_t n) const { return ends_[n] & ~kListed; }
  std::size_t Home(std::uint32_t h) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ULL) >>
                                    shift_);
  }
  // Room in the index for `more` texts; false when the numbers would run out.
  bool Room(std::size_t more) {
    const std::size_t need = ends_.size() + more;
    if (need >= kFull) return false;
    if (need * 4 <= slots_.size() * 3) return true;
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while (need * 4 > size * 3) size *= 2;
    // The slots move over from the last, whose order is nearly the order of their places in the
    // new index (a home is the top bits of the hash's product), so that the writes go down through
    // it; the old slots' pages go back as they are read and the new index's come as they are
    // written, so that the two together hold no more than the new one.
    PodArray<std::uint64_t> old = std::move(slots_);
    slots_ = PodArray<std::uint64_t>::Zeroed(size);
    mask_ = size - 1;
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    for (std::size_t end = old.size(); end > 0;) {
      const std::size_t begin = end > kBlock ? end - kBlock : 0;
      for (std::size_t k = end; k-- > begin;) {
        if (old[k] == 0) continue;
        std::size_t i = Home(Tag(old[k]));
        while (slots_[i] != 0) i = (i + 1) & mask_;
        slots_[i] = old[k];
      }
      old.DropPages(begin, end);
      end = begin;
    }
    return true;
  }

  PodArray<char> bytes_;           // the texts side by side
  PodArray<std::uint64_t> ends_;   // ends_[n]: the bytes of texts 0 to n, and n's listed mark
  PodArray<std::uint64_t> slots_;  // open addressing: 0 free, else tag and number + 1
  std::size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace

namespace oru_detail {

// The answer's events read into the identifier table, the listed texts and the paths.
struct ProgressiveAnswerParser::State final : VakJsonEvents {
  explicit State(const VakListValVakUnicodeString& roots) : reader(*this), rootIds(roots) {
    empty = texts.Find({});
    for (const VakUnicodeString& root : rootIds) List(texts.Find(root.view()));
    rootCount = listed.size();
  }

  // Where the reader is: the level of the containers read, and the member whose value comes.
  enum class Level : std::uint8_t { kNone, kDocument, kResults, kItem, kPath };
  enum class Member : std::uint8_t { kOther, kResults, kResourceId, kPath };

  bool ObjectBegin() override {
    if (skip > 0) return ++skip, true;
    switch (level) {
      case Level::kNone:
        level = Level::kDocument;
        isObject = true;
        return true;
      case Level::kDocument:
        if (member == Member::kResults) Results(false);
        return Skip();
      case Level::kResults:
        level = Level::kItem;
        itemStart = handles.size();
        hasResource = false;
        hasPath = pathIsArray = false;
        return true;
      case Level::kItem:
        if (member == Member::kResourceId) hasResource = false;
        if (member == Member::kPath) PathNotArray();
        return Skip();
      case Level::kPath:
        return Element(empty) && Skip();
    }
    return true;
  }
  bool ObjectEnd() override {
    if (skip > 0) return --skip, true;
    if (level == Level::kItem) {
      level = Level::kResults;
      return ItemEnd();
    }
    level = Level::kNone;  // the document
    return true;
  }
  bool ArrayBegin() override {
    if (skip > 0) return ++skip, true;
    switch (level) {
      case Level::kNone:
        return Skip();
      case Level::kDocument:
        if (member != Member::kResults) return Skip();
        Results(true);
        level = Level::kResults;
        return true;
      case Level::kResults:
        return Skip();
      case Level::kItem:
        if (member == Member::kResourceId) hasResource = false;
        if (member != Member::kPath) return Skip();
        hasPath = pathIsArray = true;
        Truncate(itemStart);
        level = Level::kPath;
        return true;
      case Level::kPath:
        return Element(empty) && Skip();
    }
    return true;
  }
  bool ArrayEnd() override {
    if (skip > 0) return --skip, true;
    level = level == Level::kPath ? Level::kItem : Level::kDocument;
    return true;
  }
  bool Key(std::string_view name) override {
    if (skip > 0) return true;
    if (level == Level::kDocument) {
      member = name == "results" ? Member::kResults : Member::kOther;
    } else {
      member = name == "resourceid" ? Member::kResourceId
               : name == "Path"     ? Member::kPath
                                    : Member::kOther;
    }
    return true;
  }
  bool String(std::string_view text) override {
    if (skip > 0) return true;
    if (level == Level::kPath) return Element(text);
    return Scalar(text);
  }
  bool Scalar() override {
    if (skip > 0) return true;
    if (level == Level::kPath) return Element(empty);
    return Scalar({});
  }
  // Only a path element's text and an item's "resourceid" are read; every other string (in a
  // member passed over, however long) is not kept.
  bool TakesString() override {
    return skip == 0 &&
           (level == Level::kPath || (level == Level::kItem && member == Member::kResourceId));
  }
  // The names told apart: "results", "resourceid", "Path".
  std::size_t KeyBound() override { return 10; }

  // A member's value that is a string (`text`) or a scalar (no text).
  bool Scalar(std::string_view text) {
    if (level == Level::kDocument && member == Member::kResults) {
      Results(false);
    } else if (level == Level::kItem && member == Member::kResourceId) {
      // Looked up at the item's end, its slot fetched meanwhile.
      hasResource = !text.empty();
      if (hasResource) {
        resourceHash = TextTable::Hash(text);
        texts.Prefetch(resourceHash);
        resourceText.assign(text);
      }
    } else if (level == Level::kItem && member == Member::kPath) {
      PathNotArray();
    }
    return true;
  }
  bool Skip() {
    skip = 1;
    return true;
  }
  std::uint32_t Number(std::string_view text) {
    if (text.size() > 0xFFFFFFFFU) return TextTable::kFull;
    return texts.Find(text);
  }
  bool Element(std::uint32_t number) {
    if (number == TextTable::kFull) return false;
    if (handles.size() - itemStart >= static_cast<std::size_t>(kMaxCount)) return false;
    handles.push_back(number);
    return true;
  }
  // A path element that is a string: looked up with the next ones, a batch at a time, its place
  // held meanwhile.
  bool Element(std::string_view text) {
    // Paths come in the expand's order: one mostly repeats the path before it, whose elements
    // are known by then and near at hand.
    const std::size_t at = handles.size() - itemStart;
    if (at < previousLength) {
      const std::uint32_t number = handles[previousStart + at];
      if (number != kLookedUp && texts.Text(number) == text) return Element(number);
    }
    if (text.size() > kPendingBytes) return Flush() && Element(Number(text));
    if (!Element(kLookedUp)) return false;
    const std::uint32_t h = TextTable::Hash(text);
    texts.Prefetch(h);
    return Pend(handles.size() - 1, text, h);
  }
  // A text to look up at the next Flush, for the path element at `at` or, at kResource, for an
  // object item.
  bool Pend(std::size_t at, std::string_view text, std::uint32_t h) {
    pending[pendingCount++] = {at, staging.size(), text.size(), h};
    staging.append(text);
    return pendingCount < kPending || Flush();
  }
  bool Flush() {
    std::string_view views[kPending];
    std::uint32_t hashes[kPending];
    std::uint32_t numbers[kPending];
    for (std::size_t k = 0; k < pendingCount; ++k) {
      views[k] = std::string_view(staging).substr(pending[k].offset, pending[k].length);
      hashes[k] = pending[k].hash;
    }
    texts.FindMany(views, hashes, pendingCount, numbers);
    bool ok = true;
    for (std::size_t k = 0; k < pendingCount; ++k) {
      ok = ok && numbers[k] != TextTable::kFull;
      if (pending[k].at != kResource) {
        handles[pending[k].at] = numbers[k];
      } else if (numbers[k] != TextTable::kFull) {
        List(numbers[k]);
      }
    }
    pendingCount = 0;
    staging.clear();
    return ok;
  }
  // Keeps the first `n` path elements.
  void Truncate(std::size_t n) {
    handles.truncate(n);
    while (pendingCount > 0 && pending[pendingCount - 1].at != kResource &&
           pending[pendingCount - 1].at >= n) {
      --pendingCount;
    }
  }
  void PathNotArray() {
    hasPath = true;
    pathIsArray = false;
    Truncate(itemStart);
  }
  // A "results" member of the document: the last one counts, as in the document's own reading.
  void Results(bool isArray) {
    resultsIsArray = isArray;
    for (std::size_t k = rootCount; k < listed.size(); ++k) texts.SetListed(listed[k], false);
    listed.truncate(rootCount);
    pendingCount = 0;
    staging.clear();
    Truncate(0);
    ends.clear();
    previousLength = 0;
  }
  bool ItemEnd() {
    if (hasResource) {
      // Listed at the next Flush, in answer order, its slot fetched meanwhile.
      Truncate(itemStart);
      if (resourceText.size() <= kPendingBytes) return Pend(kResource, resourceText, resourceHash);
      if (resourceText.size() > 0xFFFFFFFFU || !Flush()) return false;
      const std::uint32_t resource = texts.Find(resourceText, resourceHash);
      if (resource == TextTable::kFull) return false;
      List(resource);
    } else if (hasPath && pathIsArray) {
      if (ends.size() >= static_cast<std::size_t>(kMaxCount)) return false;
      ends.push_back(handles.size());
      previousStart = itemStart;
      previousLength = handles.size() - itemStart;
    } else {
      Truncate(itemStart);
    }
    return true;
  }
  void List(std::uint32_t number) {
    if (texts.Listed(number)) return;
    texts.SetListed(number, true);
    listed.push_back(number);
  }

  static constexpr int kMaxCount = std::numeric_limits<int>::max();
  static constexpr std::size_t kPending = 32;
  // The place of a path element whose text is being looked up (no text has this number).
  static constexpr std::uint32_t kLookedUp = TextTable::kFull - 1;
  static constexpr std::size_t kResource = static_cast<std::size_t>(-1);
  static constexpr std::size_t kPendingBytes = 256;
  struct Pending {
    std::size_t at;  // in handles, or kResource
    std::size_t offset;
    std::size_t length;
    std::uint32_t hash;
  };

  VakJsonStreamReader reader;
  VakListValVakUnicodeString rootIds;
  TextTable texts;
  std::uint32_t empty = 0;         // the number of the empty text
  PodArray<std::uint32_t> listed;  // the table's keys in order: roots, then object items
  std::size_t rootCount = 0;
  PodArray<std::uint32_t> handles;  // path elements, by text number
  PodArray<std::uint64_t> ends;     // ends[p]: the handles of paths 0 to p
  std::size_t previousStart = 0;    // the last path kept, in handles
  std::size_t previousLength = 0;
  Level level = Level::kNone;
  Member member = Member::kOther;
  std::size_t skip = 0;  // containers being passed over
  bool isObject = false;
  bool resultsIsArray = false;
  // The item being read.
  std::size_t itemStart = 0;
  bool hasResource = false;  // a non-empty "resourceid", and its text
  std::string resourceText;
  std::uint32_t resourceHash = 0;
  bool hasPath = false;
  bool pathIsArray = false;
  // Path elements whose text is still to be looked up, and their texts.
  Pending pending[kPending];
  std::size_t pendingCount = 0;
  std::string staging;
  int rc = VAK_S_OK;
  bool unusable = false;  // the answer's text is what failed
};

ProgressiveAnswerParser::ProgressiveAnswerParser(const VakListValVakUnicodeString& rootIds)
    : s_(std::make_unique<State>(rootIds)) {}
ProgressiveAnswerParser::~ProgressiveAnswerParser() = default;

int ProgressiveAnswerParser::Feed(const char* data, std::size_t size) noexcept {
  if (s_->rc < 0) return s_->rc;
  try {
    s_->rc = s_->reader.Write(data, size);
  } catch (...) {  // memory: the answer cannot be read any further
    s_->rc = VAK_E_FAIL;
  }
  return s_->rc;
}

int ProgressiveAnswerParser::Finish(VakListValVakPLMID& objects, VakPathsArray& paths) {
  State& s = *s_;
  objects.RemoveAll(1);
  if (s.rc >= 0) s.rc = s.reader.Finish();
  if (s.rc >= 0 && !s.Flush()) s.rc = VAK_E_FAIL;
  s.unusable = s.rc == VAK_E_PARSE || (s.rc >= 0 && (!s.isObject || !s.resultsIsArray));
  if (s.rc < 0) return s.rc;
  if (s.unusable) return VAK_E_PARSE;
  int rc = s.rc;
  if (s.listed.empty()) return rc;

  // The roots first, then every object item in answer order, each once.
  VakPLMIDTable table;
  table.Reserve(static_cast<int>(s.listed.size()));
  {
    constexpr std::size_t kGroup = 64;
    VakPLMID_Any group[kGroup];
    std::size_t grouped = 0;
    for (std::size_t k = 0; k < s.listed.size(); ++k) {
      group[grouped++].FromView(s.texts.Text(s.listed[k]));
      if (grouped == kGroup) {
        table.InsertMany(group, grouped, VakPLMID_Null);
        grouped = 0;
      }
    }
    table.InsertMany(group, grouped, VakPLMID_Null);
  }

  // The texts are in the table's keys now: they go before the query, which needs memory too.
  const std::size_t textCount = s.texts.Size();
  s.texts = TextTable();
  rc = oru_detail::ResolveAndCollect(table, objects);
  if (rc < 0) return rc;
  if (oru_detail::DebugAtLeast(3)) {
    TraceRoots(s.rootIds);
    oru_detail::TraceResolvedEntries(table);
  }

  // Text number to identifier: position 0 is the null identifier, which an element whose text
  // is not a key of the table gets (neither a root nor an object item of this answer).
  PodArray<std::uint32_t> value;
  value.resize(textCount);
  std::vector<VakPLMID> ids;
  ids.reserve(static_cast<std::size_t>(table.Size()) + 1);
  ids.emplace_back();
  for (auto& entry : table) {
    const std::uint32_t number = s.listed[ids.size() - 1];
    if (!(entry.second == VakPLMID_Null)) {
      value[number] = static_cast<std::uint32_t>(ids.size());
      ids.push_back(std::move(entry.second));
    } else {
      ids.emplace_back();
    }
  }
  table.RemoveAll();
  for (std::size_t e = 0; e < s.handles.size(); ++e) s.handles[e] = value[s.handles[e]];
  value.reset();
  s.handles.shrink_to_fit();
  s.ends.shrink_to_fit();
  if (static_cast<std::size_t>(paths.Size()) + s.ends.size() >
      static_cast<std::size_t>(State::kMaxCount)) {
    return VAK_E_FAIL;
  }
  paths.AppendHandles(std::move(ids), std::move(s.handles), std::move(s.ends));
  if (oru_detail::DebugAtLeast(3)) TracePaths(paths);
  return rc;
}

bool ProgressiveAnswerParser::AnswerUnusable() const { return s_->unusable; }

int ParseProgressiveAnswer(std::string_view answer, const VakListValVakUnicodeString& rootIds,
                           VakListValVakPLMID& objects, VakPathsArray& paths) {
  ProgressiveAnswerParser parser(rootIds);
  parser.Feed(answer.data(), answer.size());
  return parser.Finish(objects, paths);
}

}  // namespace oru_detail
