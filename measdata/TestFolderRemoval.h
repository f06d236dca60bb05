// Removal of one listed test folder. A test folder that is itself a symbolic link loses only
// the link, and nothing outside the measuring-data folder is ever deleted: the tree removal
// below never follows a link.
#pragma once

#include <string>

// Folder is the measuring-data folder, ending in "/"; Name an entry directly in it. Reports
// nothing: what cannot be removed stays, and is found again at the next check.
void RemoveTestFolder(const std::string& Folder, const std::string& Name);
