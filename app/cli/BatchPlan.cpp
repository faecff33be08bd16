#include "app/cli/BatchPlan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>

namespace draxl {

namespace {

namespace fs = std::filesystem;

constexpr std::array<char, 8> kPngSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};

// False only for a file that could be read and does not start as a PNG file
// does; one that cannot be read is left for the job to report.
bool MayBePng(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return true;
    std::array<char, 8> start{};
    stream.read(start.data(), start.size());
    return stream.gcount() == static_cast<std::streamsize>(start.size()) && start == kPngSignature;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// What a name stands for when files are compared: the file itself where it
// exists (whichever link, "..", mount or other name reaches it), else the
// path it would be made at.
using FileKey = std::variant<FileIdentity, fs::path>;

FileKey KeyOf(const std::string& name)
{
    if (const std::optional<FileIdentity> identity = IdentityOf(name)) return *identity;
    std::error_code error;
    const fs::path absolute = fs::absolute(name, error);
    if (error) return fs::path(name).lexically_normal();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// True when link, every link on the way resolved, names a file in the
// folder root (canonical).
bool LeadsInto(const fs::path& link, const fs::path& root)
{
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    if (error || root.empty()) return false;
    const fs::path relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string InputDescription(const std::string& input)
{
    return input == kStandardStream ? "the file on standard input" : "the input " + Quoted(input);
}

class Planner {
public:
    Planner(const BatchRequest& request, const StandardFiles& standard)
        : request_(request), standard_(standard)
    {
    }

    BatchPlan Plan()
    {
        for (const std::string& input : request_.inputs) {
            std::error_code error;
            if (input != kStandardStream && fs::is_directory(input, error)) {
                plan_.hasFolder = true;
                tree_ = input;
                treeRoot_ = fs::canonical(input, error);
                AddFolder(input, "");
            } else {
                AddFile(input, fs::path(input).filename());
            }
        }
        RefuseClashes();
        return std::move(plan_);
    }

private:
    // Adds the files of folder, whose place under the output folder is
    // relative, and with recursive those of its subfolders.
    void AddFolder(const fs::path& folder, const fs::path& relative)
    {
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            entries.push_back(*it);
        if (error) {
            plan_.unreadable.emplace_back(folder.string(), error.message());
            return;
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            const fs::path name = entry.path().filename();
            // Links to folders are not followed: they could lead in a circle.
            if (entry.is_directory(error) && !entry.is_symlink(error)) {
                if (request_.recursive && !IsOutputFolder(entry.path()))
                    AddFolder(entry.path(), relative / name);
            } else if (entry.is_directory(error)) {
                if (request_.recursive)
                    Skip(entry.path().string(), "a link to a folder; not followed");
            } else {
                AddFoundFile(entry, relative / name);
            }
        }
    }

    // Adds a file found in a folder's tree unless it is no PNG file, a link
    // that leads out of the tree named on the command line (a tree from
    // elsewhere must not make us write files outside it), or another name
    // (a link, a hard link) of a file found before: the first name in name
    // order is the one written.
    void AddFoundFile(const fs::directory_entry& entry, const fs::path& relative)
    {
        std::error_code error;
        const std::string file = entry.path().string();
        if (!entry.is_regular_file(error)) return Skip(file, "not a regular file; skipped");
        if (entry.is_symlink(error) && !LeadsInto(entry.path(), treeRoot_))
            return Skip(file, "a link to a file outside " + tree_ + "; skipped");
        if (!MayBePng(entry.path())) return Skip(file, "not a PNG file; skipped");
        if (const std::optional<FileIdentity> identity = IdentityOf(file)) {
            const auto [first, added] = foundFiles_.try_emplace(*identity, file);
            if (!added)
                return Skip(file,
                            "the same file as " + first->second + ", which is written; skipped");
        }
        AddFile(file, relative);
    }

    void Skip(const std::string& file, const std::string& why)
    {
        plan_.skipped.emplace_back(file, why);
    }

    bool IsOutputFolder(const fs::path& folder) const
    {
        return request_.destination == Destination::Folder && SameFile(folder, request_.output);
    }

    // Adds input, written at relative under the output folder with -o.
    void AddFile(const std::string& input, const fs::path& relative)
    {
        std::string output;
        switch (request_.destination) {
            case Destination::OutputName:
                output = request_.output;
                break;
            case Destination::Folder:
                output = (fs::path(request_.output) / relative).string();
                break;
            case Destination::InPlace:
                output = input;
                break;
        }
        plan_.jobs.push_back({input, output});
    }

    // Two writers of one file would race and leave only one result; a
    // result written over an input outside --in-place would destroy it.
    void RefuseClashes() const
    {
        std::map<FileKey, std::string> inputs, writers;
        if (request_.destination != Destination::InPlace)
            for (const ImageJob& job : plan_.jobs) {
                if (job.input != kStandardStream)
                    inputs.try_emplace(KeyOf(job.input), job.input);
                else if (standard_.input)
                    inputs.try_emplace(*standard_.input, job.input);
            }
        for (const ImageJob& job : plan_.jobs) {
            if (job.output == kStandardStream) {
                RefuseStandardOutputOver(inputs);
                continue;
            }
            const FileKey output = KeyOf(job.output);
            const auto [writer, added] = writers.try_emplace(output, job.input);
            if (!added)
                throw EUsageError(Quoted(writer->second) + " and " + Quoted(job.input) +
                                  " would both be written to " + Quoted(job.output));
            if (const auto input = inputs.find(output); input != inputs.end())
                throw EUsageError(Quoted(job.output) + " would overwrite " +
                                  InputDescription(input->second) +
                                  "; use --in-place to replace an input");
        }
    }

    // "IN -" with standard output appended to IN (">> IN") would grow the
    // input by its own result.
    void RefuseStandardOutputOver(const std::map<FileKey, std::string>& inputs) const
    {
        if (!standard_.output) return;
        if (const auto input = inputs.find(*standard_.output); input != inputs.end())
            throw EUsageError("standard output would overwrite " +
                              InputDescription(input->second) + "; write the result to a new file");
    }

    const BatchRequest& request_;
    const StandardFiles standard_;
    BatchPlan plan_;
    std::string tree_;   // the folder being walked, as named on the command line
    fs::path treeRoot_;  // the same, canonical
    std::map<FileIdentity, std::string> foundFiles_;  // the first name of each file found in a tree
};

}  // namespace

BatchPlan PlanJobs(const BatchRequest& request, const StandardFiles& standard)
{
    return Planner(request, standard).Plan();
}

}  // namespace draxl
