/*
 * Shares shader programs between draws by cache key and counts users, so a program and its GL
 * object are destroyed when the last user releases it. acquire() first replaces custom vertex and
 * fragment texts with integer ids, which the key uses instead of the texts. It then looks the key
 * up in mByKey, whose raw pointers refer into mPrograms, the owning list. Each ShaderProgram
 * assembles its source in the constructor and compiles only in gl(), so acquire() needs no GL
 * context.
 */
#include "engine/render/ProgramCache.h"

#include "engine/core/Logger.h"

#include <algorithm>

namespace korvanix::render {

// mSource is built from the member mParameters, not the moved-from argument; this works because
// mParameters is declared before mSource.
ShaderProgram::ShaderProgram(int id, std::string cacheKey, ProgramParameters parameters)
    : mId(id), mCacheKey(std::move(cacheKey)), mParameters(std::move(parameters)),
      mSource(ProgramAssembler::assemble(mParameters)) {}

ShaderProgram::~ShaderProgram() = default;

GlProgram* ShaderProgram::gl() {
    if (mGl) return mGl.get();
    // An assembly failure returns nullptr on every call but is logged only once, guarded by
    // mAssemblyErrorLogged.
    if (!mSource.ok()) {
        if (!mAssemblyErrorLogged) {
            logError("THREE.WebGLProgram: {} (material \"{}\", type {})", mSource.error, mParameters.shaderName,
                     mParameters.shaderType);
            mAssemblyErrorLogged = true;
        }
        return nullptr;
    }
    // Programs whose morph targets displace the position keep it at location 0, as three binds it.
    std::string index0 = mParameters.index0AttributeName;
    if (index0.empty() && mParameters.morphTargets) index0 = "position";
    mGl = GlProgram::create(mSource, index0, mParameters.shaderName, mParameters.shaderType);
    return mGl.get();
}

ProgramCache::ProgramCache() = default;
ProgramCache::~ProgramCache() = default;

// Built-in programs (non-empty shaderId) need no code ids. Equal texts map to one CodeStage, so
// identical code gets identical ids and so can share a key. A new stage starts at usedTimes 0 and
// is counted only when a program is created.
void ProgramCache::assignCodeIds(ProgramParameters& parameters) {
    if (!parameters.shaderId.empty()) return;
    for (const std::string* code : {&parameters.vertexShader, &parameters.fragmentShader}) {
        if (mCodeStages.find(*code) == mCodeStages.end()) mCodeStages.emplace(*code, CodeStage{mNextCodeId++, 0});
    }
    parameters.customVertexShaderId = mCodeStages.at(parameters.vertexShader).id;
    parameters.customFragmentShaderId = mCodeStages.at(parameters.fragmentShader).id;
}

std::string ProgramCache::cacheKey(ProgramParameters& parameters) {
    assignCodeIds(parameters);
    return parameters.cacheKey();
}

ShaderProgram* ProgramCache::acquire(ProgramParameters parameters) {
    assignCodeIds(parameters);
    std::string key = parameters.cacheKey();
    if (const auto it = mByKey.find(key); it != mByKey.end()) {
        ++it->second->mUsedTimes;
        return it->second;
    }
    // Code stages are counted once per program, not once per user. If both texts are equal, their
    // one stage is counted twice here and released twice later.
    if (parameters.shaderId.empty()) {
        ++mCodeStages.at(parameters.vertexShader).usedTimes;
        ++mCodeStages.at(parameters.fragmentShader).usedTimes;
    }
    auto program = std::make_unique<ShaderProgram>(mNextProgramId++, key, std::move(parameters));
    ShaderProgram* raw = program.get();
    mByKey.emplace(std::move(key), raw);
    mPrograms.push_back(std::move(program));
    return raw;
}

void ProgramCache::releaseCode(const std::string& code) {
    const auto it = mCodeStages.find(code);
    if (it != mCodeStages.end() && --it->second.usedTimes <= 0) mCodeStages.erase(it);
}

void ProgramCache::release(ShaderProgram* program) {
    // A program with users left stays. After the last release the pointer must not be used again,
    // because the program is destroyed below.
    if (program == nullptr || --program->mUsedTimes > 0) return;
    mByKey.erase(program->cacheKey());
    const ProgramParameters& p = program->parameters();
    if (p.shaderId.empty()) {
        releaseCode(p.vertexShader);
        releaseCode(p.fragmentShader);
    }
    const auto it = std::find_if(mPrograms.begin(), mPrograms.end(),
                                 [program](const std::unique_ptr<ShaderProgram>& p) { return p.get() == program; });
    if (it != mPrograms.end()) {
        // Unordered removal, as three does: swap with the last.
        std::swap(*it, mPrograms.back());
        mPrograms.pop_back();
    }
}

} // namespace korvanix::render
