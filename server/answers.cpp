#include "server/answers.h"

#include <string_view>
#include <utility>

#include "platform/text/json_text.h"
#include "server/database.h"

namespace refserver {

using vak_text::AppendJsonBool;
using vak_text::AppendJsonNumber;
using vak_text::AppendJsonString;

namespace json = boost::json;

namespace {

// The members of one result item, in the order a JSON object keeps them: a member set again
// keeps its place and takes the new value.
class Item {
 public:
  void Clear() { members_.clear(); }
  void Set(std::string_view key, std::string_view value) {
    for (auto& m : members_) {
      if (m.first == key) {
        m.second = value;
        return;
      }
    }
    members_.emplace_back(key, value);
  }
  void AppendTo(std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : members_) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(out, key);
      out += ':';
      AppendJsonString(out, value);
    }
    out += '}';
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> members_;
};

void Select(Item& item, const std::vector<std::string>& selection, const Subject& s,
            const TypeInfo& type) {
  for (const std::string& name : selection) {
    if (name == "physicalid") {
      item.Set(name, s.physicalId);
    } else if (name == "kz4m:label" || name == "name") {
      item.Set(name, s.name);
    } else if (name == "kz4m:type" || name == "type") {
      item.Set(name, s.type);
    } else if (name == "kz4m:globalType") {
      item.Set(name, type.globalType);
    } else {
      for (const Attribute& a : *s.attributes) {
        if (a.first == name) item.Set(name, a.second);
      }
    }
  }
}

class ExpandWriter final : public AnswerWriter {
 public:
  ExpandWriter(const Structure& structure, std::vector<AnsweredExpand> expands, bool paths,
               std::vector<std::string> selectObject, std::vector<std::string> selectRelation)
      : st_(structure),
        expands_(std::move(expands)),
        paths_(paths),
        selectObject_(std::move(selectObject)),
        selectRelation_(std::move(selectRelation)),
        objectSeen_(structure.ObjectCount()),
        relationSeen_(structure.RelationCount()) {}

  bool Write(std::string& out, std::size_t budget) override {
    const std::size_t limit = out.size() + budget;
    if (stage_ == Stage::kStart) {
      out += "{\"results\":[";
      stage_ = Stage::kNextExpand;
    }
    while (out.size() < limit) {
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
          for (; at_ < path.size() && out.size() < limit; ++at_) {
            Relation(out, path[at_]);
            Object(out, st_.ChildOf(path[at_]));
          }
          if (at_ < path.size()) break;
          if (!paths_) {
            stage_ = Stage::kNextPath;
            break;
          }
          Separate(out);
          out += "{\"Path\":[";
          AppendJsonString(out, st_.ObjectId(walk_->Root()));
          at_ = 0;
          stage_ = Stage::kPath;
          break;
        }
        case Stage::kPath: {
          const auto path = walk_->Path();
          for (; at_ < path.size() && out.size() < limit; ++at_) {
            out += ',';
            AppendJsonString(out, st_.RelationId(path[at_]));
            out += ',';
            AppendJsonString(out, st_.ObjectId(st_.ChildOf(path[at_])));
          }
          if (at_ < path.size()) break;
          out += "]}";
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

  void Separate(std::string& out) {
    if (written_++ > 0) out += ',';
  }

  void Object(std::string& out, std::uint32_t index) {
    if (objectSeen_[index]) return;
    objectSeen_[index] = true;
    const StructureObject o = st_.Objects()[index];
    item_.Clear();
    item_.Set("resourceid", o.physicalId);
    item_.Set("kind", "object");
    Select(item_, selectObject_, Structure::SubjectOf(o), *o.typeInfo);
    Separate(out);
    item_.AppendTo(out);
  }

  void Relation(std::string& out, std::uint32_t index) {
    if (relationSeen_[index]) return;
    relationSeen_[index] = true;
    const StructureRelation r = st_.Relations()[index];
    item_.Clear();
    item_.Set("resourceid", r.physicalId);
    item_.Set("kind", "relation");
    item_.Set("from", st_.ObjectId(r.parent));
    item_.Set("to", st_.ObjectId(r.child));
    Select(item_, selectRelation_, Structure::SubjectOf(r), *r.typeInfo);
    Separate(out);
    item_.AppendTo(out);
  }

  void WriteTail(std::string& out) const {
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
  }

  const Structure& st_;
  const std::vector<AnsweredExpand> expands_;
  const bool paths_;
  const std::vector<std::string> selectObject_, selectRelation_;
  std::vector<bool> objectSeen_, relationSeen_;
  Stage stage_ = Stage::kStart;
  std::size_t expand_ = 0;  // the expand being written
  ExpandSpec spec_;
  std::unique_ptr<ExpandWalk> walk_;
  std::size_t at_ = 0;       // place in the current path
  std::size_t written_ = 0;  // elements of "results" so far
  Item item_;                // reused, so that no item allocates
};

class ResolveWriter final : public AnswerWriter {
 public:
  ResolveWriter(const Structure& structure, Database& db, json::value request,
                std::string filterType)
      : st_(structure),
        db_(db),
        request_(std::move(request)),
        ids_(request_.at("physicalids").as_array()),
        filterType_(std::move(filterType)) {}

  bool Write(std::string& out, std::size_t budget) override {
    const std::size_t limit = out.size() + budget;
    if (next_ == 0) out += "{\"objects\":[";
    for (; out.size() < limit && next_ < ids_.size(); ++next_) {
      const std::string_view id = ids_[next_].get_string();
      const long o = st_.FindObject(id);
      const long r = o < 0 ? st_.FindRelation(id) : -1;
      if (o >= 0) {
        const StructureObject x = st_.Objects()[static_cast<std::size_t>(o)];
        Append(out, x.physicalId, x.type, x.name);
      } else if (r >= 0) {
        const StructureRelation x = st_.Relations()[static_cast<std::size_t>(r)];
        Append(out, x.physicalId, x.type, x.name);
      } else if (const auto filter = db_.FindFilter(id)) {
        // Saved filters are objects of the database too: the filters of a root resolve.
        Append(out, filter->physicalId, filterType_, filter->name);
      }
    }
    if (next_ < ids_.size()) return true;
    out += "]}";
    return false;
  }

 private:
  void Append(std::string& out, std::string_view id, std::string_view type, std::string_view name) {
    if (written_++ > 0) out += ',';
    out += "{\"physicalid\":";
    AppendJsonString(out, id);
    out += ",\"type\":";
    AppendJsonString(out, type);
    out += ",\"name\":";
    AppendJsonString(out, name);
    out += '}';
  }

  const Structure& st_;
  Database& db_;
  const json::value request_;
  const json::array& ids_;
  const std::string filterType_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
};

}  // namespace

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
  return std::make_unique<ExpandWriter>(structure, std::move(expands), paths,
                                        std::move(selectObject), std::move(selectRelation));
}

std::unique_ptr<AnswerWriter> ResolveAnswer(const Structure& structure, Database& db,
                                            json::value request, std::string filterType) {
  return std::make_unique<ResolveWriter>(structure, db, std::move(request), std::move(filterType));
}

}  // namespace refserver
