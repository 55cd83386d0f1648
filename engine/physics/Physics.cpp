/*
 * Main-thread front end of a physics worker thread. It keeps a record of every body, vehicle and
 * constraint it has sent, takes their ids from one counter, and turns calls into messages posted
 * to the worker. The worker's notify callback posts pump onto the event loop, and pump drains the
 * worker's replies: Ready resolves the init promise, step results are buffered by onData and
 * handed to owners by processPhysicsUpdate, and query replies resolve the promise stored under
 * their request id. Calls that send throw until init has started the worker and the worker has
 * reported ready.
 */
#include "engine/physics/Physics.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"

#include <exception>

namespace korvanix::physics {

namespace {

Value vecValue(const Vec3& v) { return Value::object({{"x", v.x}, {"y", v.y}, {"z", v.z}}); }

// Every record with a true "hit" inside a reply, in order.
void gatherHits(const Value& value, std::vector<const Value*>& out) {
    // Nested lists are walked depth-first, so hits come out in the order they appear in the reply.
    if (value.isArray()) {
        for (const Value& item : value.asArray()) gatherHits(item, out);
    } else if (value.isObject() && value.get("hit") == Value(true)) {
        out.push_back(&value);
    }
}

Vec3 pointOf(const Value& hit) {
    const Value& p = hit.get("point");
    // Missing coordinates read as 0.
    return {p.get("x").numberOr(0), p.get("y").numberOr(0), p.get("z").numberOr(0)};
}

} // namespace

bool parsePhysicsDebugMode(std::string_view text, PhysicsDebugMode& out) {
    if (text == "Off") out = PhysicsDebugMode::Off;
    else if (text == "Wireframe") out = PhysicsDebugMode::Wireframe;
    else if (text == "Slider") out = PhysicsDebugMode::Slider;
    else if (text == "Raycast") out = PhysicsDebugMode::Raycast;
    else return false;
    return true;
}

// mSelf holds a pointer back to this object, which posted callbacks reach only through a weak
// pointer.
Physics::Physics(EventLoop& loop, PhysicsWorker::Ticking ticking)
    : mLoop(loop), mTicking(ticking), mSelf(std::make_shared<Physics*>(this)) {}

// Clearing the shared slot first means a pump callback still queued on the loop finds null and
// does nothing.
Physics::~Physics() {
    *mSelf = nullptr;
    // Joins the physics thread; nothing it posted afterwards can reach this object.
    mWorker.reset();
}

Promise<void> Physics::init() {
    // Later calls return the first promise, so the worker is started at most once.
    if (mInitPromise) return *mInitPromise;
    mInit.emplace();
    mInitPromise = mInit->promise();
    std::weak_ptr<Physics*> self = mSelf;
    EventLoop* loop = &mLoop;
    // Runs on the physics thread: it only hands the draining to the main thread.
    auto notify = [self, loop] {
        loop->post([self] {
            if (auto alive = self.lock(); alive && *alive) (*alive)->pump();
        });
    };
    try {
        mWorker = std::make_unique<PhysicsWorker>(mTicking, notify);
    } catch (const std::exception& e) {
        // A failed start rejects the promise and leaves mWorker null, so requireReady keeps
        // throwing afterwards.
        mInit->reject(std::make_exception_ptr(std::runtime_error("Fatal error in physics worker!")));
        logError("[PHYSICS] Cannot start the physics thread: {}", e.what());
    }
    return *mInitPromise;
}

void Physics::requireReady() const {
    // Both are needed: mWorker exists once init succeeds, but mReady is set only when pump handles
    // the worker's Ready message.
    if (!mReady || !mWorker) throw InvalidStateException("Physics engine not ready");
}

void Physics::send(msg::ToWorker message) {
    requireReady();
    mWorker->post(std::move(message));
}

// ---- run control ----

void Physics::start() {
    requireReady();
    mRunning = true;
    // Restarts the frame count that setWaitFramesAndStop uses.
    mFramesCalculated = 0;
    send(msg::Start{});
}

void Physics::stop() {
    requireReady();
    // Stop is sent first; the buffered result is dropped here, and onData ignores any step result
    // that arrives after mRunning is cleared.
    send(msg::Stop{});
    mRunning = false;
    mLastPhysicsData.reset();
}

void Physics::pause() { send(msg::Pause{}); }
void Physics::resume() { send(msg::Resume{}); }
void Physics::userPause() { send(msg::UserPause{}); }
void Physics::userResume() { send(msg::UserResume{}); }
// Reset tells the worker whether soft bodies are needed.
void Physics::reset() { send(msg::Reset{mSoftBodyRequired}); }

void Physics::clear() {
    // The local records are dropped after the worker is told, so later remove calls for old ids
    // send nothing.
    send(msg::Clear{});
    mBodies.clear();
    mVehicles.clear();
    mConstraints.clear();
}

void Physics::setGravity(const Vec3& gravity) { send(msg::SetGravity{gravity}); }

void Physics::setWaitFramesAndStop(int frames) {
    // Negative counts become 0, which turns the automatic stop off.
    mWaitForFramesAndStop = std::max(0, frames);
    mFramesCalculated = 0;
}

Promise<void> Physics::waitForStop() {
    // Polls with sleep(20) until stop clears mRunning; if not running, it completes without
    // waiting.
    while (mRunning) {
        auto waiting = sleep(20);
        co_await waiting;
    }
}

// ---- bodies ----

PhysicsId Physics::addBody(msg::BodyKind kind, PhysicsBodyOwner& owner, BodyRecord record,
                           const std::vector<int>& layers) {
    requireReady();
    // Bodies, vehicles, constraints and queries all draw from this one counter, so their ids never
    // collide within this object.
    PhysicsId id = mNextId++;
    GroupMask bits = mMatrix.groupAndMask(layers);
    record.id = id;
    record.ownerId = owner.physicsOwnerId();
    record.group = bits.group;
    record.mask = bits.mask;
    // The kept record is copied from the local before the move below; the setters update it, so it
    // follows the values sent to the worker.
    mBodies[id] = BodyEntry{&owner, kind, record};
    send(msg::AddBody{kind, std::move(record)});
    return id;
}

PhysicsId Physics::addRigidBody(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers) {
    return addBody(msg::BodyKind::Rigid, owner, std::move(record), layers);
}
PhysicsId Physics::addSoftBody(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers) {
    return addBody(msg::BodyKind::Soft, owner, std::move(record), layers);
}
PhysicsId Physics::addGhostObject(PhysicsBodyOwner& owner, BodyRecord record, const std::vector<int>& layers) {
    return addBody(msg::BodyKind::Ghost, owner, std::move(record), layers);
}

void Physics::removeBody(msg::BodyKind kind, PhysicsId id) {
    requireReady();
    // An unknown or already removed id sends nothing.
    if (mBodies.erase(id) == 0) return;
    send(msg::RemoveBody{kind, id});
}

void Physics::removeRigidBody(PhysicsId id) { removeBody(msg::BodyKind::Rigid, id); }
void Physics::removeSoftBody(PhysicsId id) { removeBody(msg::BodyKind::Soft, id); }
void Physics::removeGhostObject(PhysicsId id) { removeBody(msg::BodyKind::Ghost, id); }

const BodyRecord* Physics::bodyRecord(PhysicsId id) const {
    auto it = mBodies.find(id);
    return it == mBodies.end() ? nullptr : &it->second.record;
}

bool Physics::knownBody(PhysicsId id) const {
    requireReady();
    // Unlike the remove calls, an unknown id here is logged as an error.
    if (mBodies.count(id)) return true;
    logError("[PHYSICS] Body to send message to not found!");
    return false;
}

void Physics::resetBody(PhysicsId id) {
    if (knownBody(id)) send(msg::ResetBody{id});
}

void Physics::setScalar(msg::BodyScalar which, PhysicsId id, double value) {
    if (!knownBody(id)) return;
    // operator[] cannot insert here, because knownBody has just confirmed the id.
    BodyRecord& r = mBodies[id].record;
    switch (which) {
    case msg::BodyScalar::Friction: r.friction = value; break;
    case msg::BodyScalar::RollingFriction: r.rollingFriction = value; break;
    case msg::BodyScalar::SpinningFriction: r.spinningFriction = value; break;
    case msg::BodyScalar::Restitution: r.restitution = value; break;
    case msg::BodyScalar::LinearDamping: r.linearDamping = value; break;
    case msg::BodyScalar::AngularDamping: r.angularDamping = value; break;
    }
    send(msg::SetBodyScalar{which, id, value});
}

void Physics::setVector(msg::BodyVector which, PhysicsId id, const Vec3& value) {
    if (!knownBody(id)) return;
    // Vectors are only sent; the kept record is not updated.
    send(msg::SetBodyVector{which, id, value});
}

void Physics::setFlag(msg::BodyFlag which, PhysicsId id, bool value) {
    if (!knownBody(id)) return;
    BodyRecord& r = mBodies[id].record;
    switch (which) {
    case msg::BodyFlag::WatchCollisions: r.watchCollisions = value; break;
    case msg::BodyFlag::ReportContactPoints: r.reportContactPoints = value; break;
    case msg::BodyFlag::FilterPotentialCollisions: r.filterPotentialCollisions = value; break;
    case msg::BodyFlag::WatchLinearVelocity: r.watchLinearVelocity = value; break;
    case msg::BodyFlag::WatchAngularVelocity: r.watchAngularVelocity = value; break;
    }
    send(msg::SetBodyFlag{which, id, value});
}

void Physics::applyForce(msg::ForceKind kind, PhysicsId id, const Vec3& vector, const Vec3& relPos) {
    if (knownBody(id)) send(msg::ApplyForce{kind, id, vector, relPos});
}

void Physics::clearForces(PhysicsId id) {
    if (knownBody(id)) send(msg::ClearForces{id});
}

void Physics::setPosition(PhysicsId id, const Vec3& position) {
    if (knownBody(id)) send(msg::SetPosition{id, position});
}

void Physics::setRotation(PhysicsId id, const Quat& rotation) {
    if (knownBody(id)) send(msg::SetRotation{id, rotation});
}

void Physics::updateTransform(PhysicsId id, std::optional<std::pair<Vec3, Quat>> pose) {
    requireReady();
    auto it = mBodies.find(id);
    if (it == mBodies.end()) return;
    // Without a pose, the owner's current world transform is read, so a body can be synced to its
    // scene object.
    if (!pose) {
        pose.emplace();
        it->second.owner->physicsWorldTransform(pose->first, pose->second);
    }
    it->second.record.position = pose->first;
    it->second.record.rotation = pose->second;
    send(msg::SetTransform{id, pose->first, pose->second});
}

void Physics::disableDeactivation(PhysicsId id) {
    requireReady();
    // Unknown ids are ignored quietly, without the error that knownBody would log.
    if (mBodies.count(id)) send(msg::DisableDeactivation{id});
}

// ---- vehicles and constraints ----

PhysicsId Physics::addVehicle(PhysicsVehicleOwner& owner, VehicleRecord record, const std::vector<int>& layers) {
    requireReady();
    PhysicsId id = mNextId++;
    GroupMask bits = mMatrix.groupAndMask(layers);
    record.id = id;
    record.ownerId = owner.physicsOwnerId();
    record.group = bits.group;
    record.mask = bits.mask;
    mVehicles[id] = VehicleEntry{&owner, record};
    send(msg::AddVehicle{std::move(record)});
    return id;
}

void Physics::removeVehicle(PhysicsId id) {
    requireReady();
    if (mVehicles.erase(id) == 0) return;
    send(msg::RemoveVehicle{id});
}

void Physics::controlVehicle(msg::VehicleControl which, PhysicsId id, std::vector<std::pair<int, double>> wheels) {
    requireReady();
    if (!mVehicles.count(id)) {
        logError("[PHYSICS] Vehicle to send message to not found!");
        return;
    }
    send(msg::ControlVehicle{which, id, std::move(wheels)});
}

PhysicsId Physics::addConstraint(const std::string& type, ConstraintRecord params) {
    bool known = false;
    // The type is checked before readiness, so a bad type throws InvalidArgumentException even
    // when the engine is not ready.
    for (const char* t : kConstraintTypes) known = known || type == t;
    if (!known) {
        throw InvalidArgumentException("Invalid constraint type '" + type +
                                       "'. Allowed are pointToPoint,hinge,slider,coneTwist");
    }
    requireReady();
    PhysicsId id = mNextId++;
    params.id = id;
    params.jointType = type;
    mConstraints[id] = params;
    send(msg::AddConstraint{std::move(params)});
    return id;
}

void Physics::removeConstraint(PhysicsId id) {
    requireReady();
    if (mConstraints.erase(id) == 0) return;
    send(msg::RemoveConstraint{id});
}

// ---- queries ----

Promise<Value> Physics::query(msg::ToWorker message, PhysicsId id, std::vector<Vec3> starts, std::vector<Vec3> ends,
                              bool allHitsOrMany) {
    requireReady();
    // The pending promise stays in mQueries under the request id until pump delivers the matching
    // reply.
    Query& q = mQueries[id];
    q.starts = std::move(starts);
    q.ends = std::move(ends);
    q.allHitsOrMany = allHitsOrMany;
    Promise<Value> promise = q.deferred.promise();
    send(std::move(message));
    return promise;
}

Promise<Value> Physics::raycast(const Vec3& start, const Vec3& end, const std::string& type, const Value& layerNames) {
    requireReady();
    PhysicsId id = mNextId++;
    msg::Raycast m{id, false, {start}, {end}, type, getMaskFromLayerNames(layerNames)};
    // For a single ray, only the AllHits type sets allHitsOrMany.
    return query(std::move(m), id, {start}, {end}, type == "AllHits");
}

Promise<Value> Physics::raycastMany(std::vector<Vec3> starts, std::vector<Vec3> ends, const std::string& type,
                                    const Value& layerNames) {
    requireReady();
    PhysicsId id = mNextId++;
    msg::Raycast m{id, true, starts, ends, type, getMaskFromLayerNames(layerNames)};
    return query(std::move(m), id, std::move(starts), std::move(ends), true);
}

namespace {
void sweepShape(const Value& shape, msg::ConvexSweepTest& m) {
    m.shapeType = shape.get("type").stringOr("");
    double radius = shape.get("radius").numberOr(0.0);
    // A missing radius, or a radius of 0, becomes 1.
    m.radius = radius == 0.0 ? 1.0 : radius;
}
} // namespace

Promise<Value> Physics::convexSweepTest(const Vec3& start, const Vec3& end, const Value& shape, const Value& layerNames) {
    requireReady();
    PhysicsId id = mNextId++;
    msg::ConvexSweepTest m;
    m.requestId = id;
    m.starts = {start};
    m.ends = {end};
    m.mask = getMaskFromLayerNames(layerNames);
    sweepShape(shape, m);
    return query(std::move(m), id, {start}, {end}, false);
}

Promise<Value> Physics::convexSweepTestMany(std::vector<Vec3> starts, std::vector<Vec3> ends, const Value& shape,
                                            const Value& layerNames) {
    requireReady();
    PhysicsId id = mNextId++;
    msg::ConvexSweepTest m;
    m.requestId = id;
    m.many = true;
    m.starts = starts;
    m.ends = ends;
    m.mask = getMaskFromLayerNames(layerNames);
    sweepShape(shape, m);
    return query(std::move(m), id, std::move(starts), std::move(ends), true);
}

void Physics::onQueryReply(PhysicsId requestId, Value data, bool ray) {
    auto it = mQueries.find(requestId);
    // A reply with no pending query is ignored.
    if (it == mQueries.end()) return;
    Query q = std::move(it->second);
    mQueries.erase(it);
    // Ray lines are drawn only in Raycast mode and only for raycasts, not sweeps. With 3 rays and
    // 2 hits, rays 0 and 1 end at the hit points in reply order, and ray 2 is drawn to its end as
    // a miss.
    if (ray && mDebugMode == PhysicsDebugMode::Raycast) {
        // Ray lines replace the worker's line set; hits are matched to rays by their order.
        mDebugInfo.reset();
        std::vector<const Value*> hits;
        gatherHits(data, hits);
        for (size_t i = 0; i < q.starts.size(); ++i) {
            if (i < hits.size()) {
                mRaycastDebugInfo.push_back({q.starts[i], pointOf(*hits[i]), true});
            } else if (i < q.ends.size()) {
                mRaycastDebugInfo.push_back({q.starts[i], q.ends[i], false});
            }
        }
    }
    q.deferred.resolve(std::move(data));
}

// ---- layers ----

void Physics::setCollisionMatrix(const Value& pairs) {
    mMatrix.set(pairs);
    emitSync("collisionMatrixChanged");
}

GroupMask Physics::getCollisionMaskAndGroupForLayer(const std::vector<int>& layers) const {
    return mMatrix.groupAndMask(layers);
}

std::int32_t Physics::getMaskFromLayerNames(const Value& names) const {
    return CollisionMatrix::maskFromLayerNames(names, mLayerNames);
}

std::optional<std::string> Physics::resolveOwnerId(PhysicsId id) const {
    auto it = mBodies.find(id);
    if (it == mBodies.end()) return std::nullopt;
    return it->second.record.ownerId;
}

// ---- results ----

void Physics::pump() {
    if (!mWorker) return;
    for (msg::ToMain& message : mWorker->takeMessages()) {
        // Each message has its own try, so one failing handler does not stop the rest of the
        // batch.
        try {
            if (std::holds_alternative<msg::Ready>(message)) {
                // A repeated Ready is ignored, so "ready" is emitted only once.
                if (mReady) continue;
                mReady = true;
                emitSync("ready");
                // Sends the debug mode chosen before readiness, since setPhysicsDebugMode only
                // stores it until then.
                setPhysicsDebugMode(mDebugMode);
                if (mInit) mInit->resolve();
            } else if (auto* fatal = std::get_if<msg::Fatal>(&message)) {
                logError("[PHYSICS] {}", fatal->reason);
                emitSync("fatal");
                if (mInit) mInit->reject(std::make_exception_ptr(std::runtime_error("Fatal error in physics worker!")));
            } else if (auto* data = std::get_if<msg::Data>(&message)) {
                onData(std::move(data->result));
            } else if (auto* debug = std::get_if<msg::Debug>(&message)) {
                // Worker debug lines are kept only while running and while debug drawing is on.
                if (mRunning && mDebugMode != PhysicsDebugMode::Off) mDebugInfo = std::move(*debug);
            } else if (auto* ray = std::get_if<msg::RaycastResult>(&message)) {
                onQueryReply(ray->requestId, std::move(ray->data), true);
            } else if (auto* sweep = std::get_if<msg::ConvexSweepTestResult>(&message)) {
                onQueryReply(sweep->requestId, std::move(sweep->data), false);
            }
        } catch (const std::exception& e) {
            logError("[PHYSICS] Error handling a message from the physics thread: {}", e.what());
        }
    }
}

void Physics::onData(StepResult&& result) {
    if (!mRunning) return;  // in flight when stopped
    // Suppose two step results arrive before one processPhysicsUpdate: the second's poses replace
    // the first's, and the collisions list holds the first's reports followed by the second's.
    if (mLastPhysicsData) {
        // Only the newest poses matter, but no collision is lost between two frames.
        std::vector<CollisionReport> merged = std::move(mLastPhysicsData->collisions);
        merged.insert(merged.end(), std::make_move_iterator(result.collisions.begin()),
                      std::make_move_iterator(result.collisions.end()));
        result.collisions = std::move(merged);
    }
    mLastPhysicsData = std::move(result);
    // With an automatic stop set, each step result is applied at once and counted; after that many
    // results stop is called, which clears mRunning and resets the count.
    if (mWaitForFramesAndStop > 0) {
        processPhysicsUpdate();
        ++mFramesCalculated;
        if (mFramesCalculated >= mWaitForFramesAndStop) {
            mWaitForFramesAndStop = 0;
            stop();
        }
    }
}

Value Physics::mapCollisions(const std::vector<CollisionReport>& collisions) const {
    Value list = Value::array();
    // A body that is no longer known, or that has no owner id, maps to null.
    auto owner = [this](PhysicsId id) -> Value {
        auto it = mBodies.find(id);
        if (it == mBodies.end() || it->second.record.ownerId.empty()) return nullptr;
        return it->second.record.ownerId;
    };
    for (const CollisionReport& c : collisions) {
        Value points;
        // Each collision carries either its full contact points or just their count, as set by the
        // body's reporting flag.
        if (c.reportsPoints) {
            points = Value::array();
            for (const ContactPoint& p : c.points) {
                points.push(Value::object(
                    {{"distance", p.distance},
                     {"object1", Value::object({{"worldPos", vecValue(p.worldPos1)}, {"localPos", vecValue(p.localPos1)}})},
                     {"object2", Value::object({{"worldPos", vecValue(p.worldPos2)}, {"localPos", vecValue(p.localPos2)}})}}));
            }
        } else {
            points = c.contactCount;
        }
        list.push(Value::object({{"object1", owner(c.id1)}, {"object2", owner(c.id2)}, {"contactPoints", std::move(points)}}));
    }
    return list;
}

void Physics::processPhysicsUpdate() {
    if (!mLastPhysicsData || !mRunning) return;
    // The buffer is emptied before applying, so each result is applied once; an exception ends
    // this pass and is logged.
    StepResult result = std::move(*mLastPhysicsData);
    mLastPhysicsData.reset();
    try {
        for (const RigidBodyUpdate& update : result.objects) {
            auto it = mBodies.find(update.id);
            // Updates for bodies removed since the step are skipped.
            if (it != mBodies.end()) it->second.owner->physicsUpdate(update);
        }
        for (const SoftBodyUpdate& update : result.softBodies) {
            auto it = mBodies.find(update.id);
            if (it != mBodies.end()) it->second.owner->physicsUpdate(update);
        }
        for (const VehicleUpdate& update : result.vehicles) {
            auto it = mVehicles.find(update.id);
            if (it != mVehicles.end()) it->second.owner->vehicleUpdate(update);
        }
        // The collision lists and the event change only when the step had collisions; otherwise
        // the previous lists stay.
        if (!result.collisions.empty()) {
            mLastCollidedObjects = mapCollisions(result.collisions);
            mLastCollisions = std::move(result.collisions);
            emitSync("physicsCollisions",
                     {Value::object({{"type", "physicsCollisions"}, {"data", mLastCollidedObjects}})});
        }
    } catch (const std::exception& e) {
        logError("[PHYSICS] Error applying physics results: {}", e.what());
    }
}

// ---- debug drawing ----

void Physics::setPhysicsDebugMode(PhysicsDebugMode mode) {
    mDebugMode = mode;
    // Before ready, only the mode is stored; pump sends it when Ready arrives.
    if (!mReady || !mWorker) return;
    // The ray mode draws on the main thread only; the worker draws wireframes (1) or bounding boxes (2).
    int bits = mode == PhysicsDebugMode::Raycast ? 0 : int(mode);
    mWorker->post(msg::SetDebugMode{bits});
    // Turning drawing off clears both line sets and sends an empty drawing.
    if (mode == PhysicsDebugMode::Off) clearDebugInfo();
}

void Physics::clearDebugInfo() {
    mDebugInfo.reset();
    mRaycastDebugInfo.clear();
    if (mDebugDraw) mDebugDraw({}, {});
}

void Physics::renderDebugInfo() {
    // With nothing to draw, the callback still receives empty lists, which clears earlier lines.
    if (!mDebugInfo && mRaycastDebugInfo.empty()) {
        if (mDebugDraw) mDebugDraw({}, {});
        return;
    }
    mDebugVertices.clear();
    mDebugColors.clear();
    if (mDebugInfo) {
        mDebugVertices = mDebugInfo->vertices;
        mDebugColors = mDebugInfo->colors;
    }
    for (const RayLine& line : mRaycastDebugInfo) {
        // Each ray line adds 6 floats; once the next line would pass kDefaultBufferSize, it and
        // all later lines are dropped.
        if (mDebugVertices.size() + 6 > kDefaultBufferSize) break;
        for (const Vec3& p : {line.start, line.end}) {
            mDebugVertices.insert(mDebugVertices.end(), {float(p.x), float(p.y), float(p.z)});
            // Hit rays are green and misses are red, in RGB.
            mDebugColors.insert(mDebugColors.end(), {line.hit ? 0.f : 1.f, line.hit ? 1.f : 0.f, 0.f});
        }
    }
    // Ray lines are drawn once and then cleared, while worker lines stay until they are replaced
    // or cleared.
    mRaycastDebugInfo.clear();
    if (mDebugDraw) mDebugDraw(mDebugVertices, mDebugColors);
}

} // namespace korvanix::physics
