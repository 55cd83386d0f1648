#pragma once
// The renderer's shader programs, shared by every draw whose parameters give the same cache key (three's
// WebGLPrograms.acquireProgram / releaseProgram). Programs are assembled when first acquired and compiled on their
// first use with a GL context. Main thread only.

#include "engine/render/GlProgram.h"
#include "engine/render/ProgramAssembler.h"
#include "engine/render/ProgramParameters.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

class ShaderProgram {
public:
    ShaderProgram(int id, std::string cacheKey, ProgramParameters parameters);
    ~ShaderProgram();

    int id() const { return mId; }
    const std::string& cacheKey() const { return mCacheKey; }
    const ProgramParameters& parameters() const { return mParameters; }
    const AssembledProgram& source() const { return mSource; }
    int usedTimes() const { return mUsedTimes; }

    // The GL program, compiled and linked on the first call (needs the context current). Nullptr when the texts
    // could not be assembled (an unknown #include, logged once).
    GlProgram* gl();
    // Whether gl() has been called and produced a program.
    bool compiled() const { return mGl != nullptr; }

private:
    friend class ProgramCache;

    int mId;
    std::string mCacheKey;
    ProgramParameters mParameters;
    AssembledProgram mSource;
    int mUsedTimes = 1;
    bool mAssemblyErrorLogged = false;
    std::unique_ptr<GlProgram> mGl;
};

class ProgramCache {
public:
    ProgramCache();
    ~ProgramCache();
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // The program for these parameters: an existing one (one more user) or a new one. For custom shader code the
    // code texts are given ids first (equal texts share an id), which the cache key uses.
    ShaderProgram* acquire(ProgramParameters parameters);
    // The cache key of these parameters (custom code texts are given their ids first, as acquire() would).
    std::string cacheKey(ProgramParameters& parameters);
    // One user less; the program is destroyed (with its GL object) when none is left.
    void release(ShaderProgram* program);

    size_t size() const { return mPrograms.size(); }
    const std::vector<std::unique_ptr<ShaderProgram>>& programs() const { return mPrograms; }

private:
    struct CodeStage {
        int id;
        int usedTimes; // programs using this text
    };
    void assignCodeIds(ProgramParameters& parameters);
    void releaseCode(const std::string& code);

    std::vector<std::unique_ptr<ShaderProgram>> mPrograms;
    std::unordered_map<std::string, ShaderProgram*> mByKey;
    std::unordered_map<std::string, CodeStage> mCodeStages;
    int mNextCodeId = 0;
    int mNextProgramId = 0;
};

} // namespace korvanix::render
