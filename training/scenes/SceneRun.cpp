/*
 * Spreads the wagons over a worker pool and hands every rendered frame to the callback on the
 * worker's own thread, with no lock around it.
 */
#include "scenes/SceneRun.h"

#include <optional>
#include <vector>

#include "training/WorkerPool.h"

void ForEachSceneFrame(const TSceneOptions& options, std::uint64_t seed, std::uint64_t wagons, unsigned threads,
                       const std::function<void(std::uint64_t, const TWagonScene&, const TSceneFrame&)>& frameDone)
{
    TWorkerPool pool(threads);
    // A renderer keeps the last wagon's textures and is for one thread at a time.
    std::vector<std::optional<TSceneRenderer>> renderers(pool.Size());
    pool.ForEach(wagons, [&](std::size_t wagon, unsigned worker) {
        // Built on a worker's first wagon and reused for its later ones, so idle workers build
        // none.
        if (!renderers[worker])
            renderers[worker].emplace(options);
        const TWagonScene scene = renderers[worker]->Wagon(seed, wagon);
        for (int f = 0; f < scene.Frames; ++f)
            frameDone(wagon, scene, renderers[worker]->Render(scene, f));
    });
}
