// Lists the functions that the seam headers declare and leave to an implementation: reads
// clang's JSON syntax tree (-Xclang -ast-dump=json, one or more top-level values) on standard
// input and prints the mangled names of the functions declared, without a body, in headers
// directly inside the folder given as the argument. Implicit, defaulted, deleted and pure
// virtual functions need no definition, and neither does one defined in a header.
#include <iostream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

bool isFunction(const std::string& kind) {
  return kind == "FunctionDecl" || kind == "CXXMethodDecl" || kind == "CXXConstructorDecl" ||
         kind == "CXXDestructorDecl" || kind == "CXXConversionDecl";
}

bool hasBody(const Json& node) {
  if (!node.contains("inner")) return false;
  for (const auto& child : node["inner"]) {
    if (child.value("kind", "") == "CompoundStmt") return true;
  }
  return false;
}

// clang writes some flags as true and others as a word ("explicitlyDefaulted": "deleted").
bool flag(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && (it->is_string() || (it->is_boolean() && it->get<bool>()));
}

class Walker {
 public:
  explicit Walker(std::string folder) : folder_(std::move(folder)) {}

  // clang writes a location's file only when it differs from the last one written, so the
  // current file is tracked across the whole dump in the order it was written.
  void walk(const Json& node) {
    if (node.is_array()) {
      for (const auto& child : node) walk(child);
      return;
    }
    if (!node.is_object()) return;
    const bool isTemplate = node.value("kind", "") == "FunctionTemplateDecl";
    if (isTemplate) ++inTemplate_;
    std::string declaredIn;
    for (const auto& [key, value] : node.items()) {
      if (key == "includedFrom") continue;
      if (key == "file" && value.is_string()) file_ = value.get<std::string>();
      walk(value);
      if (key == "loc") declaredIn = file_;
    }
    if (isTemplate) --inTemplate_;
    // A template's instantiations are defined where they are used.
    if (inTemplate_ == 0 && isFunction(node.value("kind", "")) && node.contains("mangledName")) {
      record(node, declaredIn);
    }
  }

  std::set<std::string> undefined() const {
    std::set<std::string> left;
    for (const auto& name : declared_) {
      if (!defined_.contains(name)) left.insert(name);
    }
    return left;
  }

 private:
  void record(const Json& node, const std::string& declaredIn) {
    const auto name = node["mangledName"].get<std::string>();
    if (hasBody(node)) {
      defined_.insert(name);
      return;
    }
    if (flag(node, "isImplicit") || flag(node, "explicitlyDefaulted") ||
        flag(node, "explicitlyDeleted") || flag(node, "pure")) {
      return;
    }
    if (!inFolder(declaredIn)) return;
    declared_.insert(name);
  }

  bool inFolder(const std::string& path) const {
    if (path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0) {
      return false;
    }
    const std::string rest = path.substr(folder_.size());
    return rest.find('/') == std::string::npos && rest.ends_with(".h");
  }

  std::string folder_;
  std::string file_;
  int inTemplate_ = 0;
  std::set<std::string> declared_;
  std::set<std::string> defined_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seam_functions <folder of the seam headers>/ < ast.json\n";
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.ends_with('/')) folder += '/';
  Walker walker(folder);
  try {
    while (std::cin >> std::ws && std::cin.peek() != EOF) {
      Json value;
      std::cin >> value;
      walker.walk(value);
    }
  } catch (const nlohmann::json::exception& error) {
    std::cerr << "seam_functions: unreadable syntax tree: " << error.what() << '\n';
    return 2;
  }
  const auto names = walker.undefined();
  if (names.empty()) {
    std::cerr << "seam_functions: no seam function found under " << folder << '\n';
    return 2;
  }
  for (const auto& name : names) std::cout << name << '\n';
  return 0;
}
