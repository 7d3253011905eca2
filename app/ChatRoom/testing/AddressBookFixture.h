#pragma once

#include <string>

namespace chatroom::test {

// The path of `name` in testing/fixtures/addressbook of the sources: those CTest names, else the
// folder holding the resources the program finds (the binary run by hand from any folder).
std::string addressBookFixture(const std::string& name);

}  // namespace chatroom::test
