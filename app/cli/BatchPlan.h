// The files a batch works on: the inputs with folders expanded, each paired
// with its output, before any file is written.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/Arguments.h"
#include "app/cli/FileIdentity.h"

namespace draxl {

struct BatchPlan {
    std::vector<ImageJob> jobs;
    // Files of a folder that are left alone, and why (not a PNG file).
    std::vector<std::pair<std::string, std::string>> skipped;
    // Folders that could not be read, and why.
    std::vector<std::pair<std::string, std::string>> unreadable;
    bool hasFolder = false;  // an input was a folder
};

// Expands the folders among the inputs into the PNG files they hold (by the
// signature, whatever the name; with recursive, in their subfolders too, and
// never in the output folder), in name order. In a folder's tree a link to a
// file is taken only when the file is in the tree too, and a file of several
// names there (links, hard links) only once, under the first name in name
// order; the others are skipped with a note. With -o a file named as an
// input is written under its own name in the output folder, a file found in
// a folder at its place in that folder's tree. Raises EUsageError when two
// inputs would write one file, or when a result would replace an input
// without --in-place; "-" stands for the file in standard's input or output.
struct StandardFiles {
    std::optional<FileIdentity> input;   // the file standard input reads
    std::optional<FileIdentity> output;  // the file standard output writes
};
BatchPlan PlanJobs(const BatchRequest& request, const StandardFiles& standard = {});

}  // namespace draxl
