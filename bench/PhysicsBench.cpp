// The physics thread's protocol against raw Bullet. Two identical worlds of N awake boxes falling onto a ground
// are stepped alternately in the same run: one by calling stepSimulation directly, the other through the whole
// protocol (a tick message to the physics thread, the step, reading every pose into the result record, the
// queue back, and the main thread taking and reading the result). Bullet is deterministic, so both worlds pass
// through the same states. Counters: raw_us and protocol_us per tick, and overhead_pct of the protocol over raw.

#include "engine/physics/worker/PhysicsWorker.h"
#include "engine/physics/worker/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

using namespace korvanix::physics;
using Clock = std::chrono::steady_clock;

std::vector<msg::ToWorker> boxesScene(int count) {
    std::vector<msg::ToWorker> messages;
    messages.push_back(msg::SetGravity{{0, -9.81, 0}});
    BodyRecord ground;
    ground.id = 1;
    ground.group = 0b10;
    ground.mask = 0b11;
    ground.collider.type = "box";
    ground.collider.size = {400, 1, 400};
    ground.position = {0, -0.5, 0};
    messages.push_back(msg::AddBody{msg::BodyKind::Rigid, ground});
    int side = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; i < count; ++i) {
        BodyRecord box;
        box.id = PhysicsId(i + 2);
        box.ownerId = "box" + std::to_string(i);
        box.group = 0b10;
        box.mask = 0b11;
        box.collider.type = "box";
        box.collider.size = {1, 1, 1};
        box.position = {(i % side) * 1.5 - side * 0.75, 2.0 + (i % 7) * 0.3, (i / side) * 1.5 - side * 0.75};
        box.mass = 1.0;
        box.disableDeactivation = true;  // awake for the whole run
        box.restitution = 0.1;
        box.friction = 0.5;
        messages.push_back(msg::AddBody{msg::BodyKind::Rigid, box});
    }
    messages.push_back(msg::Start{});
    return messages;
}

void BM_PhysicsProtocolVsRaw(benchmark::State& state) {
    const int count = int(state.range(0));
    constexpr double step = 1.0 / 60.0;

    PhysicsWorld raw([](msg::ToMain&&) {});
    for (auto& m : boxesScene(count)) raw.handle(std::move(m));

    PhysicsWorker worker(PhysicsWorker::Ticking::Manual);
    worker.post(boxesScene(count));
    worker.waitIdle();
    worker.takeMessages();

    double rawSeconds = 0.0, protocolSeconds = 0.0;
    double now = 0.0;
    double checksum = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        raw.dynamicsWorld().stepSimulation(btScalar(step), 10, btScalar(step));
        auto t1 = Clock::now();

        now += step;
        worker.tick(now);
        worker.waitIdle();
        for (auto& m : worker.takeMessages()) {
            if (auto* data = std::get_if<msg::Data>(&m)) {
                for (const RigidBodyUpdate& u : data->result.objects) checksum += u.position.y;
            }
        }
        auto t2 = Clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        protocolSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    benchmark::DoNotOptimize(checksum);
    double n = double(state.iterations());
    state.counters["raw_us"] = rawSeconds / n * 1e6;
    state.counters["protocol_us"] = protocolSeconds / n * 1e6;
    state.counters["overhead_pct"] = (protocolSeconds - rawSeconds) / rawSeconds * 100.0;
}
BENCHMARK(BM_PhysicsProtocolVsRaw)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// One tick through the protocol on an empty world: what the hand-over to the physics thread and back costs by
// itself (two thread wake-ups), apart from any stepping or result records. On a loaded machine this fixed part
// dominates the protocol's overhead above.
void BM_PhysicsTickRoundTrip(benchmark::State& state) {
    PhysicsWorker worker(PhysicsWorker::Ticking::Manual);
    worker.post(msg::Start{});
    worker.waitIdle();
    double now = 0.0;
    std::size_t results = 0;
    for (auto _ : state) {
        worker.tick(now += 1.0 / 60.0);
        worker.waitIdle();
        results += worker.takeMessages().size();
    }
    benchmark::DoNotOptimize(results);
}
BENCHMARK(BM_PhysicsTickRoundTrip)->Unit(benchmark::kMicrosecond);

// Reading back poses alone: the part of a tick the protocol adds on the physics thread.
void BM_PhysicsResultRecord(benchmark::State& state) {
    PhysicsWorld world([](msg::ToMain&&) {});
    for (auto& m : boxesScene(int(state.range(0)))) world.handle(std::move(m));
    for (auto _ : state) {
        StepResult result = world.simulate(0.0, 0.0);  // no step: only the record
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PhysicsResultRecord)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
