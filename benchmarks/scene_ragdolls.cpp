// Ragdolls: fifty figures of eleven capsule bones, joined by ball joints and hinges, dropped in
// five stacks of ten, side by side, where they fall into a pile. None may sink into the ground or
// fly off, and every figure must have come down.

#include "bench_harness.h"
#include "bench_world.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_charclassids.h"
#include "reader/kvr_readermodule.h"

#include <cmath>
#include <sstream>

namespace kvr::bench {
namespace {

constexpr int kLayers = 10;
constexpr int kPerLayer = 5;
constexpr float kGroundHalf = 30.0f;
/// Figures of one layer lie side by side along x, this far apart (m): their arms, stretched out
/// along x, span 1.6 m.
constexpr float kSideBySide = 2.0f;
/// The lowest layer's pelvis height, and the rise from layer to layer (m): a figure lying on its
/// back is 0.28 m thick at the chest.
constexpr float kFirstHeight = 0.5f;
constexpr float kLayerRise = 0.4f;
/// Every other layer lies shifted by this much along z (m), so that the stacks do not balance.
constexpr float kStagger = 0.3f;
/// A bone's centre stays above the ground less this much (m): the thinnest capsule's radius is
/// 0.045, so a centre that low has sunk through the ground.
constexpr float kLowestCentre = -0.02f;
/// No bone of the pile ends farther from the pile's centre than this (m).
constexpr float kFarthest = 12.0f;

/// One figure, as the scene documents describe it: pelvis, spine and head, two arms of two bones,
/// two legs of two bones, and virtual end bones that give the last capsules their length. The
/// pelvis lies at `origin` on its back, a quarter turn about x from standing.
void writeRagdoll(std::ostream& out, int index, const Point& origin)
{
    out << "<character name=\"ragdoll" << index << "\">\n"
        << "<bone name=\"pelvis\" mass=\"10\">\n"
        << "<frame origin=\"" << origin.getX() << ' ' << origin.getY() << ' ' << origin.getZ()
        << "\" rotation=\"-1.5707963 0 0\"/>\n"
        << R"(<bone name="spine" mass="10" origin="0 0.25 0">
  <balljoint axis="0 1 0" bonevector="0 1 0" coneangle="0.4" twistangle="0.3" damping="0.5"/>
  <bone name="head" mass="4" origin="0 0.35 0">
    <balljoint axis="0 1 0" bonevector="0 1 0" coneangle="0.6" twistangle="0.7" damping="0.2"/>
    <bone name="headtop" simulated="false" origin="0 0.2 0"/>
  </bone>
  <bone name="upperarm_l" mass="2" origin="0.2 0.25 0">
    <balljoint axis="1 0 0" bonevector="1 0 0" coneangle="1.3" twistangle="0.8" damping="0.1"/>
    <bone name="forearm_l" mass="1.5" origin="0.3 0 0">
      <hingejoint axis="0 1 0" hingemin="-2.4" hingemax="0.15" damping="0.1"/>
      <bone name="hand_l" simulated="false" origin="0.27 0 0"/>
    </bone>
  </bone>
  <bone name="upperarm_r" mass="2" origin="-0.2 0.25 0">
    <balljoint axis="-1 0 0" bonevector="-1 0 0" coneangle="1.3" twistangle="0.8" damping="0.1"/>
    <bone name="forearm_r" mass="1.5" origin="-0.3 0 0">
      <hingejoint axis="0 1 0" hingemin="-0.15" hingemax="2.4" damping="0.1"/>
      <bone name="hand_r" simulated="false" origin="-0.27 0 0"/>
    </bone>
  </bone>
</bone>
<bone name="thigh_l" mass="6" origin="0.1 -0.1 0">
  <balljoint axis="0 -1 0" bonevector="0 -1 0" coneangle="0.9" twistangle="0.5" damping="0.3"/>
  <bone name="shin_l" mass="4" origin="0 -0.45 0">
    <hingejoint axis="1 0 0" hingemin="-0.15" hingemax="2.4" damping="0.2"/>
    <bone name="foot_l" simulated="false" origin="0 -0.4 0"/>
  </bone>
</bone>
<bone name="thigh_r" mass="6" origin="-0.1 -0.1 0">
  <balljoint axis="0 -1 0" bonevector="0 -1 0" coneangle="0.9" twistangle="0.5" damping="0.3"/>
  <bone name="shin_r" mass="4" origin="0 -0.45 0">
    <hingejoint axis="1 0 0" hingemin="-0.15" hingemax="2.4" damping="0.2"/>
    <bone name="foot_r" simulated="false" origin="0 -0.4 0"/>
  </bone>
</bone>
</bone>
<geometry bone1="pelvis" bone2="spine" radius="0.13"/>
<geometry bone1="spine" bone2="head" radius="0.14"/>
<geometry bone1="head" bone2="headtop" radius="0.1"/>
<geometry bone1="upperarm_l" bone2="forearm_l" radius="0.05"/>
<geometry bone1="forearm_l" bone2="hand_l" radius="0.045"/>
<geometry bone1="upperarm_r" bone2="forearm_r" radius="0.05"/>
<geometry bone1="forearm_r" bone2="hand_r" radius="0.045"/>
<geometry bone1="thigh_l" bone2="shin_l" radius="0.07"/>
<geometry bone1="shin_l" bone2="foot_l" radius="0.055"/>
<geometry bone1="thigh_r" bone2="shin_r" radius="0.07"/>
<geometry bone1="shin_r" bone2="foot_r" radius="0.055"/>
</character>
)";
}

class Ragdolls : public Scene {
public:
    Ragdolls()
    {
        Engine& engine = m_world.engine();
        auto* reader = new ReaderModule;
        engine.insert(reader);
        engine.insert(new CharacterModule);
        m_world.ground(kGroundHalf);

        std::ostringstream document;
        document << "<kvr>\n";
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int i = 0; i < kPerLayer; ++i) {
                const Point origin(kSideBySide * (static_cast<float>(i) - 0.5f * (kPerLayer - 1)),
                    kFirstHeight + kLayerRise * static_cast<float>(layer), kStagger * static_cast<float>(layer % 2));
                writeRagdoll(document, layer * kPerLayer + i, origin);
                m_startHeights.push_back(origin.getY());
            }
        }
        document << "</kvr>\n";
        m_loaded = reader->loadXMLFromString(document.str().c_str());
        if (!m_loaded)
            m_loadError = reader->getErrorMessage();

        for (Item* item : engine.getItems()) {
            if (!item->hasCapability(ClassId::kCharacter))
                continue;
            Character* character = static_cast<Character*>(item);
            m_characters.push_back(character);
            // Like every scene's bodies, the bones never sleep.
            for (Bone* bone : character->getBones())
                if (RigidBody* body = bone->getRigidBody())
                    body->setDeactivationThreshold(0.0f);
        }
        m_world.step();
    }

    void step() override { m_world.step(); }

    std::string missing() const override
    {
        if (!m_loaded)
            return "the ragdolls' scene document did not load: " + m_loadError;
        return {};
    }

    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        if (m_characters.size() != m_startHeights.size())
            return "the document made " + std::to_string(m_characters.size()) + " ragdolls";
        for (std::size_t c = 0; c < m_characters.size(); ++c) {
            const Character* character = m_characters[c];
            for (const Bone* bone : character->getBones()) {
                const RigidBody* body = bone->getRigidBody();
                if (!body)
                    continue;
                const Point& centre = body->getOrigin();
                const int index = static_cast<int>(c);
                if (!(centre.getY() >= kLowestCentre))
                    return describe("ragdoll sank:", index, centre);
                if (!(std::hypot(centre.getX(), centre.getZ()) <= kFarthest))
                    return describe("ragdoll flew off:", index, centre);
            }
            const RigidBody* pelvis = character->getRootBone()->getRigidBody();
            if (pelvis && !(pelvis->getOrigin().getY() < m_startHeights[c]))
                return describe("ragdoll did not come down:", static_cast<int>(c), pelvis->getOrigin());
        }
        return {};
    }

private:
    World m_world;
    bool m_loaded = false;
    std::string m_loadError;
    std::vector<Character*> m_characters;
    std::vector<float> m_startHeights;
};

const SceneRegistrar kRegistrar("ragdolls", 300, [] { return std::make_unique<Ragdolls>(); });

} // namespace
} // namespace kvr::bench
