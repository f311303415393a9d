#pragma once

// Reading a built shared library's exported set, for the tests that hold each library's exports
// against its list. The names come from `nm -D --defined-only`, so they are what a program that
// loads the library can bind to.

#include <optional>
#include <set>
#include <string>

namespace tests::support {

// The path of a library built by this tree: $QLPC_BUILD_LIB/<name>, or the lib folder beside the
// test program's bin folder when the variable is unset, e.g. libraryPath("libplatform_pipe.so").
std::string libraryPath(const std::string& name);

// How each exported name is given.
enum class SymbolForm {
    Linked,    // as the dynamic linker binds it: C names plain, C++ names mangled
    Signature, // demangled with its parameter list: "ns::Class::find[abi:cxx11](unsigned int) const"
    Name,      // demangled, cut before the parameter list: "ns::Class::find[abi:cxx11]"
    Untagged,  // as Name, without ABI tags: "ns::Class::find"
};

// The defined dynamic symbols of the library at `libraryPath`, each in the given form. Version
// nodes (the absolute symbols a named version script adds) are left out, and a "@VERS" or
// "@@VERS" suffix that some nm builds print is cut off. Overloads and the constructor and
// destructor variants that share a demangled name appear once. nullopt when nm could not be run,
// did not succeed, or wrote a line that is not "<address> <type> <name>".
std::optional<std::set<std::string>> exportedSymbols(const std::string& libraryPath, SymbolForm form);

// The same, as SymbolForm::Name when `demangle` is set, else SymbolForm::Linked.
std::optional<std::set<std::string>> exportedSymbols(const std::string& libraryPath, bool demangle);

} // namespace tests::support
