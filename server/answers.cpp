#include "server/answers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/text/json_text.h"
#include "platform/text/ordered_pieces.h"
#include "server/database.h"

namespace refserver {

using vak_text::AppendJsonBool;
using vak_text::AppendJsonNumber;
using vak_text::AppendJsonString;
using vak_text::JsonStringBound;
using vak_text::WriteJsonStringAt;

namespace json = boost::json;

namespace {

// The end of `out` written through a pointer: room is made ahead, a large step at a time, and
// the string is cut to what was written when the cursor goes.
class Cursor {
 public:
  Cursor(std::string& out, std::size_t ahead) : out_(out), used_(out.size()) { Room(ahead); }
  ~Cursor() { out_.resize(used_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  std::size_t Size() const { return used_; }
  // Room for `n` bytes from At().
  char* Room(std::size_t n) {
    if (out_.size() - used_ < n) out_.resize(used_ + std::max(n, out_.size() - used_ + kStep));
    return out_.data() + used_;
  }
  void Advance(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  void Put(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void Put(char c) {
    *Room(1) = c;
    ++used_;
  }
  void PutString(std::string_view text) {
    Advance(WriteJsonStringAt(Room(JsonStringBound(text.size())), text));
  }

 private:
  static constexpr std::size_t kStep = 64 * 1024;
  std::string& out_;
  std::size_t used_;
};

// Where the value of a member of a result item comes from.
enum class Source : std::uint8_t {
  kResourceId,
  kKind,
  kFrom,
  kTo,
  kPhysicalId,
  kName,
  kType,
  kGlobalType,
  kAttribute
};

// The texts of one item that its members may show.
struct ItemTexts {
  std::string_view resourceId, kind, from, to, physicalId, name, type, globalType;
  const std::vector<Attribute>* attributes = nullptr;
};

// The members of the items of one kind (objects or relations), planned once per answer in the
// order a JSON object keeps them: a member set again keeps its place and takes the new value. An
// attribute sets its member only when the item has it, so each member keeps the sources that
// set it in order, and the last that gives a value gives it; a member none gives a value to is
// left out.
class ItemPlan {
 public:
  ItemPlan(bool relation, const std::vector<std::string>& selection) {
    Set("resourceid", Source::kResourceId);
    Set("kind", Source::kKind);
    if (relation) {
      Set("from", Source::kFrom);
      Set("to", Source::kTo);
    }
    for (const std::string& name : selection) {
      if (name == "physicalid") {
        Set(name, Source::kPhysicalId);
      } else if (name == "kz4m:label" || name == "name") {
        Set(name, Source::kName);
      } else if (name == "kz4m:type" || name == "type") {
        Set(name, Source::kType);
      } else if (name == "kz4m:globalType") {
        Set(name, Source::kGlobalType);
      } else {
        Set(name, Source::kAttribute);
      }
    }
    values_.resize(members_.size());
  }

  // Writes one item.
  void Write(Cursor& out, const ItemTexts& t) {
    std::size_t bound = 2;
    for (std::size_t m = 0; m < members_.size(); ++m) {
      values_[m] = ValueOf(members_[m], t);
      if (values_[m].data())
        bound += 1 + members_[m].padded.size() + JsonStringBound(values_[m].size());
    }
    char* at = out.Room(bound);
    *at++ = '{';
    bool first = true;
    for (std::size_t m = 0; m < members_.size(); ++m) {
      if (!values_[m].data()) continue;
      if (!first) *at++ = ',';
      first = false;
      at = WriteJsonStringAt(CopyKey(at, members_[m]), values_[m]);
    }
    *at++ = '}';
    out.Advance(at);
  }

 private:
  struct Member {
    std::string name;
    std::size_t keyLength = 0;  // the key as written: the JSON string and its colon
    std::string padded;         // that, then zeros up to a multiple of eight bytes
    std::vector<Source> sources;
  };

  // Copies the member's key at `at` eight bytes at a time (the room of an item counts the
  // padding); the end of the key.
  static char* CopyKey(char* at, const Member& m) {
    for (std::size_t i = 0; i < m.padded.size(); i += 8)
      std::memcpy(at + i, m.padded.data() + i, 8);
    return at + m.keyLength;
  }

  void Set(std::string_view name, Source source) {
    for (Member& m : members_) {
      if (m.name != name) continue;
      if (source != Source::kAttribute) m.sources.clear();  // it always gives a value
      m.sources.push_back(source);
      return;
    }
    Member m;
    m.name = name;
    AppendJsonString(m.padded, name);
    m.padded += ':';
    m.keyLength = m.padded.size();
    m.padded.resize((m.keyLength + 7) / 8 * 8, '\0');
    m.sources.push_back(source);
    members_.push_back(std::move(m));
  }

  // The member's value; a null view when it has none.
  static std::string_view ValueOf(const Member& m, const ItemTexts& t) {
    for (auto it = m.sources.rbegin(); it != m.sources.rend(); ++it) {
      switch (*it) {
        case Source::kResourceId:
          return NonNull(t.resourceId);
        case Source::kKind:
          return NonNull(t.kind);
        case Source::kFrom:
          return NonNull(t.from);
        case Source::kTo:
          return NonNull(t.to);
        case Source::kPhysicalId:
          return NonNull(t.physicalId);
        case Source::kName:
          return NonNull(t.name);
        case Source::kType:
          return NonNull(t.type);
        case Source::kGlobalType:
          return NonNull(t.globalType);
        case Source::kAttribute: {
          std::string_view value;
          bool found = false;
          for (const Attribute& a : *t.attributes) {
            if (a.first == m.name) {
              value = a.second;
              found = true;
            }
          }
          if (found) return NonNull(value);
          break;
        }
      }
    }
    return {};
  }
  // An empty text is a value too: its view must not be null.
  static std::string_view NonNull(std::string_view v) {
    return v.data() ? v : std::string_view("");
  }

  std::vector<Member> members_;
  std::vector<std::string_view> values_;  // of the item being written
};

class ExpandWriter final : public AnswerWriter {
 public:
  ExpandWriter(const Structure& structure, std::vector<AnsweredExpand> expands, bool paths,
               const std::vector<std::string>& selectObject,
               const std::vector<std::string>& selectRelation)
      : st_(structure),
        expands_(std::move(expands)),
        paths_(paths),
        objectPlan_(false, selectObject),
        relationPlan_(true, selectRelation),
        objectSeen_(structure.ObjectCount()),
        relationSeen_(structure.RelationCount()) {}

  bool Write(std::string& text, std::size_t budget) override {
    const std::size_t limit = text.size() + budget;
    Cursor out(text, budget + kAhead);
    if (stage_ == Stage::kStart) {
      out.Put("{\"results\":[");
      stage_ = Stage::kNextExpand;
    }
    while (out.Size() < limit) {
      switch (stage_) {
        case Stage::kStart:
          break;
        case Stage::kNextExpand:
          walk_.reset();
          if (expand_ == expands_.size()) {
            WriteTail(out);
            stage_ = Stage::kDone;
            return false;
          }
          spec_ = expands_[expand_].Spec();
          // Walked again for as many paths as were counted: no limit of its own.
          spec_.maxPaths = -1;
          spec_.timeoutMs = -1;
          walk_ = std::make_unique<ExpandWalk>(st_, spec_);
          Object(out, walk_->Root());
          stage_ = Stage::kNextPath;
          break;
        case Stage::kNextPath:
          if (walk_->Paths() == expands_[expand_].paths || !walk_->Next()) {
            ++expand_;
            stage_ = Stage::kNextExpand;
            break;
          }
          at_ = 0;
          stage_ = Stage::kEntities;
          break;
        case Stage::kEntities: {
          const auto path = walk_->Path();
          for (; at_ < path.size() && out.Size() < limit; ++at_) {
            Relation(out, path[at_]);
            Object(out, st_.ChildOf(path[at_]));
          }
          if (at_ < path.size()) break;
          if (!paths_) {
            stage_ = Stage::kNextPath;
            break;
          }
          Separate(out);
          out.Put("{\"Path\":[");
          out.PutString(st_.ObjectId(walk_->Root()));
          at_ = 0;
          stage_ = Stage::kPath;
          break;
        }
        case Stage::kPath: {
          const auto path = walk_->Path();
          for (; at_ < path.size() && out.Size() < limit; ++at_) {
            out.Put(',');
            out.PutString(st_.RelationId(path[at_]));
            out.Put(',');
            out.PutString(st_.ObjectId(st_.ChildOf(path[at_])));
          }
          if (at_ < path.size()) break;
          out.Put("]}");
          stage_ = Stage::kNextPath;
          break;
        }
        case Stage::kDone:
          return false;
      }
    }
    return true;
  }

 private:
  enum class Stage { kStart, kNextExpand, kNextPath, kEntities, kPath, kDone };
  // The room made ahead of a piece beyond its budget: most pieces end within it.
  static constexpr std::size_t kAhead = 16 * 1024;

  void Separate(Cursor& out) {
    if (written_++ > 0) out.Put(',');
  }

  void Object(Cursor& out, std::uint32_t index) {
    if (objectSeen_[index]) return;
    objectSeen_[index] = true;
    const StructureObject o = st_.Objects()[index];
    ItemTexts t;
    t.resourceId = t.physicalId = o.physicalId;
    t.kind = "object";
    t.name = o.name;
    t.type = o.type;
    t.globalType = o.typeInfo->globalType;
    t.attributes = o.attributes;
    Separate(out);
    objectPlan_.Write(out, t);
  }

  void Relation(Cursor& out, std::uint32_t index) {
    if (relationSeen_[index]) return;
    relationSeen_[index] = true;
    const StructureRelation r = st_.Relations()[index];
    ItemTexts t;
    t.resourceId = t.physicalId = r.physicalId;
    t.kind = "relation";
    t.from = st_.ObjectId(r.parent);
    t.to = st_.ObjectId(r.child);
    t.name = r.name;
    t.type = r.type;
    t.globalType = r.typeInfo->globalType;
    t.attributes = r.attributes;
    Separate(out);
    relationPlan_.Write(out, t);
  }

  void WriteTail(Cursor& cursor) const {
    std::string out;
    bool partial = false;
    for (const AnsweredExpand& e : expands_) partial = partial || !e.stoppedBy.empty();
    out += "],\"partial\":";
    AppendJsonBool(out, partial);
    out += ",\"expands\":[";
    for (std::size_t i = 0; i < expands_.size(); ++i) {
      const AnsweredExpand& e = expands_[i];
      if (i > 0) out += ',';
      out += "{\"label\":";
      AppendJsonString(out, e.label);
      out += ",\"root\":";
      AppendJsonString(out, st_.ObjectId(e.root));
      out += ",\"paths\":";
      AppendJsonNumber(out, e.paths);
      out += ",\"partial\":";
      AppendJsonBool(out, !e.stoppedBy.empty());
      if (!e.stoppedBy.empty()) {
        out += ",\"stopped_by\":";
        AppendJsonString(out, e.stoppedBy);
      }
      out += '}';
    }
    out += "]}";
    cursor.Put(out);
  }

  const Structure& st_;
  const std::vector<AnsweredExpand> expands_;
  const bool paths_;
  ItemPlan objectPlan_, relationPlan_;
  std::vector<bool> objectSeen_, relationSeen_;
  Stage stage_ = Stage::kStart;
  std::size_t expand_ = 0;  // the expand being written
  ExpandSpec spec_;
  std::unique_ptr<ExpandWalk> walk_;
  std::size_t at_ = 0;       // place in the current path
  std::size_t written_ = 0;  // elements of "results" so far
};

class ResolveWriter final : public AnswerWriter {
 public:
  ResolveWriter(const Structure& structure, Database& db, json::value request,
                std::string filterType)
      : st_(structure),
        db_(db),
        request_(std::move(request)),
        ids_(request_.at("physicalids").as_array()),
        filterType_(std::move(filterType)) {
    if (const json::value* asked = request_.as_object().if_contains("attributes")) {
      for (const json::value& name : asked->as_array()) {
        attributes_.emplace_back(name.get_string());
      }
      withAttributes_ = true;
    }
  }

  bool Write(std::string& text, std::size_t budget) override {
    const std::size_t limit = text.size() + budget;
    Cursor out(text, budget + 16 * 1024);
    if (next_ == 0) out.Put("{\"objects\":[");
    // The identifiers are looked up a group at a time: their cache misses overlap.
    std::string_view ids[Structure::kFindGroup];
    long objects[Structure::kFindGroup];
    while (out.Size() < limit && next_ < ids_.size()) {
      const std::size_t count = std::min(Structure::kFindGroup, ids_.size() - next_);
      for (std::size_t k = 0; k < count; ++k) ids[k] = ids_[next_ + k].get_string();
      st_.FindObjects(ids, count, objects);
      for (std::size_t k = 0; k < count; ++k) {
        const long o = objects[k];
        const long r = o < 0 ? st_.FindRelation(ids[k]) : -1;
        if (o >= 0) {
          const StructureObject x = st_.Objects()[static_cast<std::size_t>(o)];
          Append(out, x.physicalId, x.type, x.name, x.attributes);
        } else if (r >= 0) {
          const StructureRelation x = st_.Relations()[static_cast<std::size_t>(r)];
          Append(out, x.physicalId, x.type, x.name, x.attributes);
        } else if (const auto filter = db_.FindFilter(ids[k])) {
          // Saved filters are objects of the database too: the filters of a root resolve.
          Append(out, filter->physicalId, filterType_, filter->name, nullptr);
        }
      }
      next_ += count;
    }
    if (next_ < ids_.size()) return true;
    out.Put("]}");
    return false;
  }

 private:
  void Append(Cursor& out, std::string_view id, std::string_view type, std::string_view name,
              const std::vector<Attribute>* attributes) {
    char* at = out.Room(40 + JsonStringBound(id.size()) + JsonStringBound(type.size()) +
                        JsonStringBound(name.size()));
    if (written_++ > 0) *at++ = ',';
    std::memcpy(at, "{\"physicalid\":", 14);
    at = WriteJsonStringAt(at + 14, id);
    std::memcpy(at, ",\"type\":", 8);
    at = WriteJsonStringAt(at + 8, type);
    std::memcpy(at, ",\"name\":", 8);
    at = WriteJsonStringAt(at + 8, name);
    out.Advance(at);
    if (withAttributes_) AppendAttributes(out, attributes);
    out.Put('}');
  }

  // "attributes": those asked that the object has, in the order asked.
  void AppendAttributes(Cursor& out, const std::vector<Attribute>* attributes) const {
    out.Put(",\"attributes\":{");
    bool first = true;
    for (const std::string_view asked : attributes_) {
      if (!attributes) break;
      const auto a = std::find_if(attributes->begin(), attributes->end(),
                                  [asked](const Attribute& each) { return each.first == asked; });
      if (a == attributes->end()) continue;
      if (!first) out.Put(',');
      first = false;
      out.PutString(asked);
      out.Put(':');
      out.PutString(a->second);
    }
    out.Put('}');
  }

  const Structure& st_;
  Database& db_;
  const json::value request_;
  const json::array& ids_;
  const std::string filterType_;
  std::vector<std::string_view> attributes_;  // asked, in the request
  bool withAttributes_ = false;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
};

class AheadWriter final : public AnswerWriter {
 public:
  explicit AheadWriter(std::unique_ptr<AnswerWriter> inner) : inner_(std::move(inner)) {}

  bool Write(std::string& out, std::size_t budget) override {
    if (!started_) {
      // The first piece is written here: a small answer is whole in it.
      if (!inner_->Write(out, budget)) return false;
      started_ = true;
      if (ahead_.Start(1, [this, budget] { Run(budget); }) == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread to write the answer ahead");
      }
      return true;
    }
    Piece* next = ahead_.Take(taken_);
    if (!next) {
      ahead_.Finish();  // rethrows what stopped the writing thread
      throw std::logic_error("the answer's pieces ended before its end");
    }
    if (out.empty()) {
      std::swap(out, next->text);  // the piece as it is, uncopied
    } else {
      out += next->text;
    }
    const bool more = next->more;
    ahead_.GiveBack(taken_++);
    return more;
  }

 private:
  static constexpr std::size_t kAhead = 2;
  struct Piece {
    std::string text;
    bool more = false;
  };

  void Run(std::size_t budget) {
    for (std::size_t k = 0;; ++k) {
      Piece* piece = ahead_.Slot(k);
      if (!piece) return;
      piece->text.clear();
      const bool more = inner_->Write(piece->text, budget);
      piece->more = more;
      ahead_.Made(k);
      if (!more) return ahead_.Close(k + 1);
    }
  }

  std::unique_ptr<AnswerWriter> inner_;  // used by the thread once it runs
  bool started_ = false;
  std::size_t taken_ = 0;
  // Declared last: it ends the thread before the writer it uses goes.
  vak_text::OrderedPieces<Piece> ahead_{kAhead};
};

}  // namespace

std::unique_ptr<AnswerWriter> WrittenAhead(std::unique_ptr<AnswerWriter> inner) {
  return std::make_unique<AheadWriter>(std::move(inner));
}

// The condition pointers lead into this object and are null where no condition was given, so it
// must neither move nor end while the spec is in use.
ExpandSpec AnsweredExpand::Spec() const {
  ExpandSpec spec;
  spec.root = root;
  spec.objectCondition = object ? &*object : nullptr;
  spec.relationCondition = relation ? &*relation : nullptr;
  spec.keepCondition = keep ? &*keep : nullptr;
  spec.maxPaths = maxPaths;
  spec.timeoutMs = timeoutMs;
  return spec;
}

std::unique_ptr<AnswerWriter> ExpandAnswer(const Structure& structure,
                                           std::vector<AnsweredExpand> expands, bool paths,
                                           std::vector<std::string> selectObject,
                                           std::vector<std::string> selectRelation) {
  return std::make_unique<ExpandWriter>(structure, std::move(expands), paths, selectObject,
                                        selectRelation);
}

std::unique_ptr<AnswerWriter> ResolveAnswer(const Structure& structure, Database& db,
                                            json::value request, std::string filterType) {
  return std::make_unique<ResolveWriter>(structure, db, std::move(request), std::move(filterType));
}

}  // namespace refserver
