#include "app/cli/BatchPlan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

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

class Planner {
public:
    explicit Planner(const BatchRequest& request) : request_(request) {}

    BatchPlan Plan()
    {
        for (const std::string& input : request_.inputs) {
            std::error_code error;
            if (input != kStandardStream && fs::is_directory(input, error)) {
                plan_.hasFolder = true;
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
                    plan_.skipped.emplace_back(entry.path().string(),
                                               "a link to a folder; not followed");
            } else if (!entry.is_regular_file(error)) {
                plan_.skipped.emplace_back(entry.path().string(), "not a regular file; skipped");
            } else if (!MayBePng(entry.path())) {
                plan_.skipped.emplace_back(entry.path().string(), "not a PNG file; skipped");
            } else {
                AddFile(entry.path().string(), relative / name);
            }
        }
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
        std::set<fs::path> inputs, outputs;
        if (request_.destination == Destination::Folder)
            for (const ImageJob& job : plan_.jobs) inputs.insert(Key(job.input));
        for (const ImageJob& job : plan_.jobs) {
            if (job.output == kStandardStream) continue;
            const fs::path output = Key(job.output);
            if (!outputs.insert(output).second)
                throw EUsageError("two inputs would both be written to \"" + job.output + "\"");
            if (inputs.contains(output))
                throw EUsageError("\"" + job.output +
                                  "\" is an input; use --in-place to replace the inputs");
        }
    }

    // One name for every path to a file, links and ".." resolved where they exist.
    static fs::path Key(const fs::path& file)
    {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(fs::absolute(file), error);
        return error ? file.lexically_normal() : canonical;
    }

    const BatchRequest& request_;
    BatchPlan plan_;
};

}  // namespace

BatchPlan PlanJobs(const BatchRequest& request)
{
    return Planner(request).Plan();
}

}  // namespace draxl
