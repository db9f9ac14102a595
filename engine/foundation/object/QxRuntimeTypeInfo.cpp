/*
 * Keeps one process-wide map from class name to type record and answers lookups, hierarchy
 * queries, tree printing and object creation from it. The map holds bare pointers, so a record has
 * to outlive its entry. A record knows its bases but not its subclasses, so queries for derived
 * classes scan the whole map. Creation by name finds the record, checks it against the wanted
 * type, builds the object and then converts the pointer to the wanted base. Problems are reported
 * on standard error, and a failed lookup or creation gives null.
 */
#include "foundation/object/QxRuntimeTypeInfo.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace {

// The view points into text's own bytes, so it must not outlive that string.
std::string_view View(const CQXString& text) { return CQXRuntimeTypeNameLess::View(text); }

// Type-registry warnings come at start-up, before logging is set up, so they go straight to
// standard error, a whole line at a time.
void WriteLine(const std::string& line) { std::cerr << line << '\n' << std::flush; }

std::string Text(std::string_view text) { return std::string(text); }

// Appends a line for each registered direct subclass, followed by that subclass's own subtree,
// depth first. Each line brings its newline in front, so none is added after the last. A class
// with two bases in the tree is printed below both. A class whose only path to record runs through
// an unregistered class is not reached, because each step looks for direct bases among registered
// records.
void AppendTree(std::string& out, const CQXRuntimeTypeRegistry& registry, const CQXRuntimeTypeInfo& record,
                const std::string& indent, bool asciiOnly, const CQXString& nameMark, const CQXString& detailMark,
                const CQXString& flagMark) {
  // Each piece is four columns wide in both styles, so names at the same depth line up.
  static const std::string asciiBranch = "|-- ";
  static const std::string asciiLast = "`-- ";
  static const std::string asciiContinuation = "|   ";
  static const std::string asciiBlank = "    ";
  static const std::string boxBranch = "\u251C\u2500\u2500 ";
  static const std::string boxLast = "\u2514\u2500\u2500 ";
  static const std::string boxContinuation = "\u2502   ";
  static const std::string boxBlank = "    ";

  CQXRuntimeTypeInfoList children = CQXRuntimeTypeInfo::GetDerivedTypes(registry, record, true);
  // The registry order puts shorter names first, so "Text" would precede "Image"; this sort
  // compares bytes alone and puts "Image" first.
  std::stable_sort(children.begin(), children.end(), [](const CQXRuntimeTypeInfo* a, const CQXRuntimeTypeInfo* b) {
    return View(a->GetName()) < View(b->GetName());
  });
  for (std::size_t i = 0; i < children.size(); ++i) {
    const bool last = i + 1 == children.size();
    const std::string& connector = asciiOnly ? (last ? asciiLast : asciiBranch) : (last ? boxLast : boxBranch);
    // Below a child that has later siblings the vertical bar continues; below the last child there
    // is only blank space. In ASCII, a grandchild under a first of two children starts with "|
    // `-- ", under the second with "    `-- ".
    const std::string& indentBelow =
        asciiOnly ? (last ? asciiBlank : asciiContinuation) : (last ? boxBlank : boxContinuation);
    CQXString line("");
    children[i]->Describe(line, nameMark, detailMark, flagMark);
    out += '\n';
    out += View(detailMark);
    out += indent;
    out += connector;
    out += View(line);
    AppendTree(out, registry, *children[i], indent + indentBelow, asciiOnly, nameMark, detailMark, flagMark);
  }
}

}  // namespace

// The map is a static local, built on the first call. Registrations run during static
// initialisation, whose order across source files is not fixed, so a namespace-scope map could be
// used before its constructor ran.
CQXRuntimeTypeRegistry& CQXRuntimeTypeInfo::GetRegistry() {
  static CQXRuntimeTypeRegistry registry;
  return registry;
}

// Returning the record lets QX_RTTI_REGISTER take its address to initialise a static pointer,
// which is what makes the registration run at start-up.
const CQXRuntimeTypeInfo& CQXRuntimeTypeInfo::RegisterWithLinker() const { return Register(*this); }

const CQXRuntimeTypeInfo& CQXRuntimeTypeInfo::Register(const CQXRuntimeTypeInfo& record) {
  return Register(record, record.GetName());
}

// The map key is the name passed in, even when it differs from the record's own; the mismatch only
// causes a warning. Lookups then succeed under name, while Describe still prints the record's own
// name.
const CQXRuntimeTypeInfo& CQXRuntimeTypeInfo::Register(const CQXRuntimeTypeInfo& record, const CQXString& name) {
  if (View(name) != View(record.GetName())) {
    WriteLine("WARNING: Registering a type with a different name [" + Text(View(name)) +
              "] than contained in the type itself [" + Text(View(record.GetName())) + "]");
  }
  CQXRuntimeTypeRegistry& registry = GetRegistry();
  const auto found = registry.find(name);
  if (found != registry.end()) {
    WriteLine("WARNING: Attempting to register the same RTTI type '" + Text(View(name)) +
              "' multiple times. This can cause undefined behaviour.");
    // Only the pointer changes and the existing key stays. Registering the same record twice also
    // comes through here and warns.
    found->second = &record;
  } else {
    registry.emplace(name, &record);
  }
  return record;
}

const CQXRuntimeTypeInfo* CQXRuntimeTypeInfo::FindByName(const CQXString& name) {
  const CQXRuntimeTypeRegistry& registry = GetRegistry();
  const auto found = registry.find(name);
  return found != registry.end() ? found->second : nullptr;
}

const CQXRuntimeTypeInfo* CQXRuntimeTypeInfo::FindByName(const char* name) {
  const CQXRuntimeTypeRegistry& registry = GetRegistry();
  // Building a string_view from a null char pointer is undefined, hence the explicit empty view.
  const auto found = registry.find(name != nullptr ? std::string_view(name) : std::string_view());
  return found != registry.end() ? found->second : nullptr;
}

// Removes the map entry only; the record lives on, and pointers to it obtained earlier still work.
// An unknown name changes nothing.
void CQXRuntimeTypeInfo::Unregister(const CQXString& name) {
  CQXRuntimeTypeRegistry& registry = GetRegistry();
  const auto found = registry.find(name);
  if (found == registry.end()) {
    WriteLine("WARNING: Could not locate RTTI type with name '" + Text(View(name)) + "'");
    return;
  }
  WriteLine("WARNING: Unregistering type with name '" + Text(View(name)) + "'. This can cause undefined behaviour.");
  registry.erase(found);
}

CQXRuntimeTypeInfoList CQXRuntimeTypeInfo::GetRootTypes(const CQXRuntimeTypeRegistry& registry) {
  CQXRuntimeTypeInfoList roots;
  for (const auto& [name, record] : registry) {
    // A class that lists a base is no root even when that base is unregistered, so printing the
    // trees of all roots can miss it.
    if (record->GetBasesTypeInfos().empty()) {
      roots.push_back(record);
    }
  }
  return roots;
}

CQXRuntimeTypeInfoList CQXRuntimeTypeInfo::GetBaseTypes(const CQXRuntimeTypeRegistry& registry,
                                                        const CQXRuntimeTypeInfo& record, bool directOnly) {
  if (directOnly) {
    // The direct answer comes from the record itself: declaration order, unregistered bases
    // included. The full walk below yields registered bases only, in registry order.
    return record.GetBasesTypeInfos();
  }
  CQXRuntimeTypeInfoList bases;
  for (const auto& [name, candidate] : registry) {
    // IsA also holds for the record itself, so it is excluded by address.
    if (candidate != &record && record.IsA(candidate)) {
      bases.push_back(candidate);
    }
  }
  return bases;
}

CQXRuntimeTypeInfoList CQXRuntimeTypeInfo::GetDerivedTypes(const CQXRuntimeTypeRegistry& registry,
                                                           const CQXRuntimeTypeInfo& record, bool directOnly) {
  CQXRuntimeTypeInfoList derived;
  for (const auto& [name, candidate] : registry) {
    if (directOnly) {
      const CQXRuntimeTypeInfoList& bases = candidate->GetBasesTypeInfos();
      if (std::find(bases.begin(), bases.end(), &record) != bases.end()) {
        derived.push_back(candidate);
      }
    } else if (candidate != &record && candidate->IsA(&record)) {
      derived.push_back(candidate);
    }
  }
  return derived;
}

void CQXRuntimeTypeInfo::Describe(CQXString& out, const CQXString& nameMark, const CQXString& detailMark,
                                  const CQXString& flagMark) const {
  std::string line(View(nameMark));
  line += View(m_name);
  const CQXRuntimeTypeInfoList& bases = GetBasesTypeInfos();
  // A single base goes unmentioned. Bases A and B give " (2 bases: A and B)"; A, B and C give " (3
  // bases: A, B and C)". The typed records have at most three bases, so one middle name is enough.
  if (bases.size() >= 2) {
    line += View(detailMark);
    line += " (" + std::to_string(bases.size()) + " bases: ";
    line += View(bases[0]->GetName());
    if (bases.size() == 3) {
      line += ", ";
      line += View(bases[1]->GetName());
    }
    line += " and ";
    line += View(bases.back()->GetName());
    line += ")";
  }
  if (!IsInstantiable()) {
    line += View(flagMark);
    line += " (Non-instantiable)";
  }
  out = out + CQXString(line);
}

// The record itself need not be registered; only its subclasses are looked up in the registry.
CQXString CQXRuntimeTypeInfo::PrintHierarchy(const CQXRuntimeTypeRegistry& registry, const CQXRuntimeTypeInfo& record,
                                             bool asciiOnly, const CQXString& nameMark, const CQXString& detailMark,
                                             const CQXString& flagMark) {
  CQXString head("");
  record.Describe(head, nameMark, detailMark, flagMark);
  std::string out(View(head));
  AppendTree(out, registry, record, std::string(), asciiOnly, nameMark, detailMark, flagMark);
  return CQXString(out);
}

// The message for an unknown name appears even when QxCreateObjectByName goes on to get the object
// from the host's factory.
void* QxRuntimeTypeInfoDetail::CreateByName(std::string_view name, const CQXRuntimeTypeInfo& target) {
  const CQXRuntimeTypeRegistry& registry = CQXRuntimeTypeInfo::GetRegistry();
  const auto found = registry.find(name);
  if (found == registry.end()) {
    WriteLine("No class found with name '" + Text(name) + "'. The class may need to be registered using " + Text(name) +
              "::GetClassTypeInfo().RegisterWithLinker().");
    return nullptr;
  }
  return CreateFromRecord(*found->second, target);
}

void* QxRuntimeTypeInfoDetail::CreateFromRecord(const CQXRuntimeTypeInfo& record, const CQXRuntimeTypeInfo& target) {
  // Checked before anything is created: if the conversion failed afterwards, the new object would
  // be lost without being deleted.
  if (!record.IsA(&target)) {
    WriteLine("Instances of RTTI type with name '" + Text(View(record.GetName())) +
              "' cannot be cast to the provided type '" + Text(View(target.GetName())) + "'.");
    return nullptr;
  }
  void* object = record.CreateInstance();
  if (object == nullptr) {
    WriteLine("RTTI type with name '" + Text(View(record.GetName())) + "' cannot be instantiated.");
    return nullptr;
  }
  // CreateInstance returns the address of the whole object as void*. A second base usually lies at
  // a different address within it, so the caller's static_cast to the target is only valid after
  // Cast has adjusted the pointer.
  return &record == &target ? object : record.Cast(&target, object);
}
