/*
 * Declares each event name as an inline constexpr std::string_view bound to a string literal, so
 * every translation unit shares one definition and the views never dangle. Most values are a
 * lowercase subsystem prefix, a colon and a camelCase event, grouped below by subsystem. Matching
 * against them is exact and case-sensitive, so a listener must use the constant rather than retype
 * the text.
 */
#pragma once
// The names of the events on the process-wide bus and on per-object emitters, as the engine emits them.

#include <string_view>

namespace korvanix::events {

// Player
inline constexpr std::string_view PlayerPlay = "player:play";
// This sits with the player events, but its value carries the "debugger:" prefix, so anything that
// groups events by the text before the colon files it under debugger.
inline constexpr std::string_view DebuggerPlay = "debugger:play";
// Pause/Paused, Resume/Resumed, Stop/Stopped and Play/Started are distinct strings. An emitter and
// its listeners must use the same one of each pair, or the listener never fires.
inline constexpr std::string_view PlayerPause = "player:pause";
inline constexpr std::string_view PlayerResume = "player:resume";
inline constexpr std::string_view PlayerStop = "player:stop";
inline constexpr std::string_view PlayerStarted = "player:started";
inline constexpr std::string_view PlayerPaused = "player:paused";
inline constexpr std::string_view PlayerResumed = "player:resumed";
inline constexpr std::string_view PlayerStopped = "player:stopped";
inline constexpr std::string_view PlayerScriptEntryAdded = "player:scriptEntryAdded";

// Loading manager and items
inline constexpr std::string_view LoadingManagerReadyForUse = "loadingManager:readyForUse";
inline constexpr std::string_view LoadingManagerFinishedForUse = "loadingManager:finishedForUse";
inline constexpr std::string_view LoadingManagerUpdated = "loadingManager:updated";
inline constexpr std::string_view ItemStateChanged = "item:stateChanged";
inline constexpr std::string_view ItemContentUpdated = "item:contentUpdated";
inline constexpr std::string_view ItemReferencesUpdated = "item:referencesUpdated";
inline constexpr std::string_view ItemRename = "item:rename";
inline constexpr std::string_view ItemFileContentSaved = "item:fileContentSaved";
inline constexpr std::string_view ItemObjectUpdated = "item:objectUpdated";
inline constexpr std::string_view ItemOffsetPivot = "item:offsetPivot";
inline constexpr std::string_view ItemMeshCollectionUpdated = "item:meshCollectionUpdated";
inline constexpr std::string_view ItemAudioCollectionUpdated = "item:audioCollectionUpdated";
inline constexpr std::string_view ItemMaterialCollectionUpdated = "item:materialCollectionUpdated";
// Unlike the camelCase names around them, "listentry:update" and "listfield:updated" are lowercase
// throughout, and one ends in "update" while the other ends in "updated". Because comparison is
// exact, only the spelling here matches.
inline constexpr std::string_view ListEntryUpdate = "listentry:update";
inline constexpr std::string_view ListFieldUpdated = "listfield:updated";

// Project and scenes
inline constexpr std::string_view ProjectSceneActivated = "project:sceneActivated";
inline constexpr std::string_view ProjectSceneDeactivated = "project:sceneDeactivated";
inline constexpr std::string_view ProjectSceneLoaded = "project:sceneLoaded";
inline constexpr std::string_view ProjectSceneUnloaded = "project:sceneUnloaded";
inline constexpr std::string_view ProjectAspectRatioChanged = "project:aspectRatioChanged";
inline constexpr std::string_view SceneUpdated = "scene:updated";
inline constexpr std::string_view SceneReady = "scene:ready"; // external event
// "sgitem:" and "sgphysicsitem:" are different prefixes, so a listener on one never sees the
// other's events. "colliderupdated" is all lowercase, unlike the camelCase used elsewhere.
inline constexpr std::string_view SgItemRecreated = "sgitem:recreated";
inline constexpr std::string_view SgPhysicsItemColliderUpdated = "sgphysicsitem:colliderupdated";
inline constexpr std::string_view SgItemSelected = "sgitem:selected";
// The bare "updated" has no subsystem prefix, so two emitters that both use it cannot be told
// apart by name. Only the object it was emitted on separates them.
inline constexpr std::string_view Updated = "updated";
inline constexpr std::string_view ParticleSystemFieldUpdated = "particlesystem:fieldUpdated";

// Scripts
inline constexpr std::string_view ScriptInstanceCreated = "scriptInstance:created";
inline constexpr std::string_view ScriptInstanceDestroyed = "scriptInstance:destroyed";
inline constexpr std::string_view ScriptInstanceFieldsUpdated = "scriptInstance:fieldsUpdated";
inline constexpr std::string_view ScriptCodeUpdated = "script:codeUpdated";
// A behaviour's callback raised an error: {script, callback, message, traceback}.
inline constexpr std::string_view ScriptFailed = "script:failed";
// This is placed with the script events but prefixed "debugger:", like DebuggerPlay.
inline constexpr std::string_view DebuggerBreak = "debugger:break";

// Renderer
inline constexpr std::string_view RendererLoadingStart = "renderer:loadingStart";
inline constexpr std::string_view RendererLoadingProgress = "renderer:loadingProgress";
inline constexpr std::string_view RendererLoadingError = "renderer:loadingError";
inline constexpr std::string_view RendererLoadingDone = "renderer:loadingDone";
inline constexpr std::string_view RendererLayersChanged = "renderer:layersChanged";
inline constexpr std::string_view RendererOutputOptionsChanged = "renderer:outputOptionsChanged";
inline constexpr std::string_view RendererOutputOptionChanged = "renderer:outputOptionChanged";
inline constexpr std::string_view RendererItemDrop = "renderer:itemDrop";

// Engine
inline constexpr std::string_view EngineRaycastResult = "engine:raycastResult";
inline constexpr std::string_view EngineFrameBufferResult = "engine:frameBufferResult";
inline constexpr std::string_view EngineLoaderReady = "engine:loaderReady";
inline constexpr std::string_view EngineProjectName = "engine:projectName";
inline constexpr std::string_view EngineScriptsChanged = "engine:scriptsChanged";
inline constexpr std::string_view EngineEnableUserWidgets = "engine:enableUserWidgets";
// Profiler::endRecord emits this with two arguments: the finished recording tree, and an array of
// {name, duration, count} entries for the logged calls.
inline constexpr std::string_view ProfilerUpdate = "profiler:update";
inline constexpr std::string_view ControlsTransform = "controls:transform";

// Other services
inline constexpr std::string_view CompositionValidation = "composition:validation";
inline constexpr std::string_view CompositionSelect = "composition:select";
// These values, like CollabAwarenessChanged, contain two colons. Code that splits a name at the
// first colon gets "audio" and "volume:changed".
inline constexpr std::string_view AudioVolumeChanged = "audio:volume:changed";
inline constexpr std::string_view AudioMutedChanged = "audio:muted:changed";
inline constexpr std::string_view VariablesAdded = "variables:added";
inline constexpr std::string_view VariablesCleared = "variables:cleared";
inline constexpr std::string_view VariablesUpdate = "variables:update";
inline constexpr std::string_view VariablesUpdated = "variables:updated";
inline constexpr std::string_view CollabAwarenessChanged = "collab:awareness:changed";
inline constexpr std::string_view GridmapCodeUpdated = "gridmap:codeUpdated";
// "ready" and "fatal" carry no prefix, so only the constant names tie them to physics. Any other
// emitter using the same bare words matches them too.
inline constexpr std::string_view PhysicsReady = "ready";
inline constexpr std::string_view PhysicsFatal = "fatal";

// Item repository changes that reach running items through the update listeners.
inline constexpr std::string_view ItemRepoFieldChanged = "itemRepo:fieldChanged";
inline constexpr std::string_view ItemRepoCustomFieldChanged = "itemRepo:customFieldChanged";
inline constexpr std::string_view ItemRepoCustomFieldAdded = "itemRepo:customFieldAdded";
inline constexpr std::string_view ItemRepoCustomFieldDeleted = "itemRepo:customFieldDeleted";
inline constexpr std::string_view ItemRepoListEntryAdded = "itemRepo:listEntryAdded";
inline constexpr std::string_view ItemRepoListEntryDeleted = "itemRepo:listEntryDeleted";
inline constexpr std::string_view ItemRepoBlockAdded = "itemRepo:blockAdded";
inline constexpr std::string_view ItemRepoBlockMoved = "itemRepo:blockMoved";
inline constexpr std::string_view ItemRepoBlockDeleted = "itemRepo:blockDeleted";
inline constexpr std::string_view ItemRepoScriptAdded = "itemRepo:scriptAdded";
inline constexpr std::string_view ItemRepoScriptDeleted = "itemRepo:scriptDeleted";
inline constexpr std::string_view ItemRepoScriptItemChanged = "itemRepo:scriptItemChanged";
inline constexpr std::string_view ItemRepoLinkChanged = "itemRepo:linkChanged";
// ProxyValueChange and FieldHiddenChanged use the "proxy:" and "field:" prefixes although they sit
// among the itemRepo events, so filtering on "itemRepo:" misses them.
inline constexpr std::string_view ProxyValueChange = "proxy:valueChange";
inline constexpr std::string_view ItemRepoItemBecameDirty = "itemRepo:itemBecameDirty";
inline constexpr std::string_view FieldHiddenChanged = "field:hiddenChanged";
inline constexpr std::string_view ItemRepoScriptFieldChanged = "itemRepo:scriptFieldChanged";
inline constexpr std::string_view ItemRepoScriptFieldAdded = "itemRepo:scriptFieldAdded";
inline constexpr std::string_view ItemRepoScriptFieldDeleted = "itemRepo:scriptFieldDeleted";
inline constexpr std::string_view ItemRepoGraphNodeChanged = "itemRepo:graphNodeChanged";
inline constexpr std::string_view ItemRepoGraphNodeFieldChanged = "itemRepo:graphNodeFieldChanged";
inline constexpr std::string_view ItemRepoGraphNodeAdded = "itemRepo:graphNodeAdded";
inline constexpr std::string_view ItemRepoGraphNodeDeleted = "itemRepo:graphNodeDeleted";
inline constexpr std::string_view ItemRepoGraphConnectionChanged = "itemRepo:graphConnectionChanged";
inline constexpr std::string_view ItemRepoGraphConnectionAdded = "itemRepo:graphConnectionAdded";
inline constexpr std::string_view ItemRepoGraphConnectionDeleted = "itemRepo:graphConnectionDeleted";

} // namespace korvanix::events
