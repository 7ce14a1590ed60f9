// Rays: 1,000 closest-hit segment queries a step against the terrain mesh with 120 × 120 cells,
// through the mesh's own segment query. Every ray must hit, and on the surface.

#include "bench_harness.h"
#include "bench_world.h"

#include <cmath>
#include <sstream>

namespace kvr::bench {
namespace {

constexpr int kCells = 120;
constexpr int kRaysPerStep = 1000;
constexpr int kRaysPerRow = 400;
constexpr float kStartHeight = 10.0f;
/// The segment runs this many times (2, -2, 1) from its start: down to y = -3, below the lowest
/// point of the surface (-1.5).
constexpr float kReach = 6.5f;
/// A hit lies on a triangle, which may stand off the sine surface by the bulge of the sine across
/// a cell: about cell^2 / 8 times the largest curvature, 0.5 * 0.27.
constexpr float kSurfaceTolerance = 0.2f;

class Rays : public Scene {
public:
    Rays()
        : m_mesh(makeTerrainMesh(kCells))
    {
    }
    void step() override
    {
        for (int k = 0; k < kRaysPerStep; ++k, ++m_ray) {
            Hit hit;
            if (!cast(m_ray, hit)) {
                ++m_misses;
                continue;
            }
            const Point where = hit.start + (hit.end - hit.start) * hit.fraction;
            if (std::fabs(where.getY() - terrainHeight(where.getX(), where.getZ())) > kSurfaceTolerance)
                ++m_offSurface;
        }
    }
    /// Casts every ray of the steps taken once more, so that the measured steps do no digesting.
    std::uint64_t fingerprint() const override
    {
        Digest digest;
        for (int ray = 0; ray < m_ray; ++ray) {
            Hit hit;
            if (cast(ray, hit)) {
                digest.add(hit.fraction);
                digest.addTriple(hit.normal);
            }
        }
        return digest.value();
    }
    std::string check() const override
    {
        if (m_misses == 0 && m_offSurface == 0)
            return {};
        std::ostringstream text;
        text << m_misses << " of " << m_ray << " rays missed, " << m_offSurface << " hit off the surface";
        return text.str();
    }

private:
    struct Hit {
        Point start;
        Point end;
        float fraction = 0.0f;
        Direction normal;
    };

    /// Ray `ray` of the sequence: false when it misses the mesh.
    bool cast(int ray, Hit& hit) const
    {
        const Vector direction(2.0f, -2.0f, 1.0f);
        hit.start = Point(0.45f * static_cast<float>(ray % kRaysPerRow) - 99.63f, kStartHeight,
            0.72f * static_cast<float>(ray / kRaysPerRow) - 99.41f);
        hit.end = hit.start + direction * kReach;
        int hint = 0;
        int triangle = -1;
        int extra = 0;
        return m_mesh->getLineIntersection(hit.start, hit.end, &hit.fraction, &hit.normal, &hint, &triangle, &extra);
    }

    std::unique_ptr<RBTriangleMeshGeometry> m_mesh;
    int m_ray = 0;
    int m_misses = 0;
    int m_offSurface = 0;
};

const SceneRegistrar kRegistrar("rays", 100, [] { return std::make_unique<Rays>(); });

} // namespace
} // namespace kvr::bench
