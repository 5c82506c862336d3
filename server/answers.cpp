#include "server/answers.h"

#include <string_view>
#include <utility>

#include "server/database.h"
#include "server/json_text.h"

namespace refserver {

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
  ExpandWriter(const Structure& structure, ExpandResult result,
               std::vector<ExpandSummary> summaries, std::vector<std::string> selectObject,
               std::vector<std::string> selectRelation)
      : st_(structure),
        result_(std::move(result)),
        summaries_(std::move(summaries)),
        selectObject_(std::move(selectObject)),
        selectRelation_(std::move(selectRelation)) {}

  bool Write(std::string& out, std::size_t budget) override {
    const std::size_t limit = out.size() + budget;
    const auto& entities = result_.Entities();
    const auto& paths = result_.Paths();
    if (next_ == 0) out += "{\"results\":[";
    while (out.size() < limit && next_ < entities.size() + paths.size()) {
      if (next_ > 0) out += ',';
      if (next_ < entities.size()) {
        WriteEntity(out, entities[next_]);
      } else {
        WritePath(out, paths[next_ - entities.size()]);
      }
      ++next_;
    }
    if (next_ < entities.size() + paths.size()) return true;
    WriteTail(out);
    return false;
  }

 private:
  void WriteEntity(std::string& out, const ExpandEntity& e) {
    item_.Clear();
    if (e.relation) {
      const StructureRelation& r = st_.Relations()[e.index];
      item_.Set("resourceid", r.physicalId);
      item_.Set("kind", "relation");
      item_.Set("from", st_.Objects()[r.parent].physicalId);
      item_.Set("to", st_.Objects()[r.child].physicalId);
      Select(item_, selectRelation_, Structure::SubjectOf(r), *r.typeInfo);
    } else {
      const StructureObject& o = st_.Objects()[e.index];
      item_.Set("resourceid", o.physicalId);
      item_.Set("kind", "object");
      Select(item_, selectObject_, Structure::SubjectOf(o), *o.typeInfo);
    }
    item_.AppendTo(out);
  }

  void WritePath(std::string& out, PathList::Path path) const {
    out += "{\"Path\":[";
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonString(out, st_.Objects()[path[i]].physicalId);
    }
    out += "]}";
  }

  void WriteTail(std::string& out) const {
    bool partial = false;
    for (const ExpandSummary& s : summaries_) partial = partial || !s.stoppedBy.empty();
    out += "],\"partial\":";
    AppendJsonBool(out, partial);
    out += ",\"expands\":[";
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
      const ExpandSummary& s = summaries_[i];
      if (i > 0) out += ',';
      out += "{\"label\":";
      AppendJsonString(out, s.label);
      out += ",\"root\":";
      AppendJsonString(out, st_.Objects()[s.root].physicalId);
      out += ",\"paths\":";
      AppendJsonNumber(out, s.paths);
      out += ",\"partial\":";
      AppendJsonBool(out, !s.stoppedBy.empty());
      if (!s.stoppedBy.empty()) {
        out += ",\"stopped_by\":";
        AppendJsonString(out, s.stoppedBy);
      }
      out += '}';
    }
    out += "]}";
  }

  const Structure& st_;
  const ExpandResult result_;
  const std::vector<ExpandSummary> summaries_;
  const std::vector<std::string> selectObject_, selectRelation_;
  std::size_t next_ = 0;  // next item: entities first, then paths
  Item item_;             // reused, so that no item allocates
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
        const StructureObject& x = st_.Objects()[static_cast<std::size_t>(o)];
        Append(out, x.physicalId, x.type, x.name);
      } else if (r >= 0) {
        const StructureRelation& x = st_.Relations()[static_cast<std::size_t>(r)];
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

std::unique_ptr<AnswerWriter> ExpandAnswer(const Structure& structure, ExpandResult result,
                                           std::vector<ExpandSummary> summaries,
                                           std::vector<std::string> selectObject,
                                           std::vector<std::string> selectRelation) {
  return std::make_unique<ExpandWriter>(structure, std::move(result), std::move(summaries),
                                        std::move(selectObject), std::move(selectRelation));
}

std::unique_ptr<AnswerWriter> ResolveAnswer(const Structure& structure, Database& db,
                                            json::value request, std::string filterType) {
  return std::make_unique<ResolveWriter>(structure, db, std::move(request), std::move(filterType));
}

}  // namespace refserver
