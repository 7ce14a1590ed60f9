#include "rigidbody/kvr_rbgeometry.h"

#include "kvr_flushableobjectagent.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

// The nearest-crossing query's working arrays, made on first use and reused, so that a steady
// query allocates only when an array must grow; a memory flush gives their storage back.
ScratchContainer<Array<float>> s_distances;
ScratchContainer<Array<Direction>> s_normals;
ScratchContainer<Array<int>> s_triangleIndices;
ScratchContainer<Array<int>> s_extraData;

} // namespace

RBGeometry::RBGeometry() { announce(RemoteDebug::kPlainObject, "RBGeometry"); }
RBGeometry::RBGeometry(const RBGeometry& other) = default;
RBGeometry& RBGeometry::operator=(const RBGeometry& other) = default;
RBGeometry::~RBGeometry() = default;

bool RBGeometry::getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
    int* triangleIndex, int* extraData) const
{
    Array<float>& distances = s_distances.get();
    Array<Direction>* normals = normal ? &s_normals.get() : nullptr;
    Array<int>* triangleIndices = triangleIndex ? &s_triangleIndices.get() : nullptr;
    Array<int>* extraWords = extraData ? &s_extraData.get() : nullptr;
    distances.clear();
    if (normals)
        normals->clear();
    if (triangleIndices)
        triangleIndices->clear();
    if (extraWords)
        extraWords->clear();

    bool found = false;
    if (getLineIntersections(p0, p1, &distances, normals, hint, triangleIndices, extraWords)) {
        // The first of equal parameters wins: only a strictly smaller one replaces it.
        float nearest = kFloatMax;
        unsigned int nearestIndex = 0;
        for (unsigned int i = 0; i < distances.getSize(); ++i) {
            if (distances[i] < nearest) {
                nearest = distances[i];
                nearestIndex = i;
                found = true;
            }
        }
        // A shape that answers true without a usable crossing has nothing to report.
        if (found) {
            if (distance)
                *distance = nearest;
            if (normals && nearestIndex < normals->getSize())
                *normal = (*normals)[nearestIndex];
            if (triangleIndices && nearestIndex < triangleIndices->getSize())
                *triangleIndex = (*triangleIndices)[nearestIndex];
            if (extraWords && nearestIndex < extraWords->getSize())
                *extraData = (*extraWords)[nearestIndex];
        }
    }

    distances.clear();
    if (normals)
        normals->clear();
    if (triangleIndices)
        triangleIndices->clear();
    if (extraWords)
        extraWords->clear();
    return found;
}

} // namespace kvr
