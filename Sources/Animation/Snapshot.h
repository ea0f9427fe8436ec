#pragma once
// The layer tree as it is drawn at one time: every layer of the tree in painting order (a layer,
// then its sublayers' subtrees), with its presentation, its transform to the context's user space
// and to device pixels, how it composites, and the device rectangles it touches. The compositor
// paints from a snapshot, and the damage between two frames is the difference of two snapshots.
//
// Device space is the target bitmap's y-up pixel space (what cg::Context::ctm() maps to).
// A snapshot reuses its storage: capturing the same tree again allocates nothing. It keeps the entries
// of the capture before the last as well (what damage compares with), so that one copy of the tree
// serves every frame: a pair of snapshots taken in turns would hold two, each read only every other
// frame, when the caches have long lost it.

#include "Animation/FramePacing.h"
#include "Animation/HotMemory.h"
#include "Animation/Layer.h"
#include "Animation/LayerModel.h"
#include "Animation/Presentation.h"

#include "Graphics/Color.h"
#include "Graphics/Context.h"
#include "Graphics/Geometry.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ca {

class Layer;

class Snapshot {
public:
    struct Shadow {
        cg::Size offset;  // device pixels, y up
        double blur = 0;  // cg blur (two standard deviations), device pixels
        cg::Color color = cg::Color::clear();  // alpha includes the shadow opacity
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };

    // What an entry keeps of its layer's presentation: what the compositors draw from. (Positions,
    // anchors and the parts of the transform are in the transforms to user space and to device pixels.)
    struct Shown {
        cg::Rect bounds;
        cg::ImageRef contents;
        // A contents transition in progress: the old picture and the fraction faded so far.
        cg::ImageRef transitionFrom;
        double transitionProgress = 1;
        bool inTransition = false;
        // Shape layers (the line width and path last: other layers' entries never touch them).
        bool hasPath = false;
        double lineWidth = 0;
        cg::Path path;
    };

    // Laid out so that what a frame writes and a compositor reads of most entries lies in their first
    // four cache lines: a shape's line width and path, a shadow and its bounds come last, and a frame
    // touches them only for layers that have them (they hold their defaults otherwise). The transform
    // to user space, which only drawing by cg reads, lies apart (see toUser).
    struct alignas(64) Entry {
        const Layer* layer = nullptr;
        uint64_t id = 0;
        uint64_t version = 0;
        uint32_t end = 0;         // index just past this layer's subtree
        uint32_t ownOps = 0;      // drawing operations of the layer itself
        uint32_t subtreeOps = 0;  // of the layer and all its visible sublayers
        bool visible = false;     // false: hidden, transparent, or under such a layer
        // Of the layer, beside the rest, so that a compositor need not reach the layer for them:
        Layer::Kind kind = Layer::Kind::plain;
        bool filled = false;  // a background colour that is not clear
        cg::ImageFilter contentsFilter = cg::ImageFilter::good;
        // No animation of this layer or an ancestor turns or scales it: its transform to device
        // pixels changes by translation only (the compositor may reuse resampled pictures).
        bool rigid = true;
        bool outerFilter = false;    // an ancestor composites with a filter
        bool contentShadow = false;  // shadow of the rendered subtree
        bool pathShadow = false;     // shadow of shadowPath (one of the own operations)
        cg::BlendMode blend = cg::BlendMode::normal;
        double alpha = 1;        // own opacity, clamped to [0, 1]
        double outerAlpha = 1;   // product of the ancestors' alphas
        cg::Transform toDevice;  // bounds space → device pixels
        cg::Rect ownBounds = cg::Rect::null();      // device pixels the own operations touch
        cg::Rect subtreeBounds = cg::Rect::null();  // device pixels the whole subtree touches
        Shown pres;              // valid when visible
        Shadow shadow;           // with contentShadow or pathShadow
        cg::Rect shadowBounds = cg::Rect::null();   // device pixels a content shadow touches
    };

    // Captures the tree under `root` at media time t for a context whose user space is the root's
    // superlayer space and whose ctm() is userToDevice. The root's own geometry applies.
    void capture(const Layer& root, double mediaTime, const cg::Transform& userToDevice);

    // The same capture by the plainest walk: each layer read where it lies in the tree, its presentation
    // and rounding worked out afresh, nothing kept from an earlier frame, no memory asked for ahead. What
    // capture() gives, frame after frame, must equal it in every field the compositors and damage read
    // (entries, transforms to user space, pacing, finished animations). Slow: for checking only.
    static Snapshot reference(const Layer& root, double mediaTime, const cg::Transform& userToDevice,
                              double motionTolerance = 0);

    // Motion below this many device pixels is not drawn (0, the default, draws every change):
    // each layer's transform to device pixels is rounded to a lattice whose steps move the drawn
    // box by about this much, and opacities are rounded to 1/128. A slow mover then changes only
    // every few frames, and the damage between frames shrinks with it. The rounding depends only
    // on the layer and the time, never on earlier frames. Identity, whole and dyadic scales,
    // zero angles and (for a tolerance under 1/2) boxes centred on quarter pixels stay exact.
    // A layer with a larger motion step (Layer::setMotionStep) is rounded to its step instead, with
    // its ancestors' and its opacity in steps of 1/32.
    void setMotionTolerance(double devicePixels) {
        tolerance_ = devicePixels > 0 ? devicePixels : 0;
        memo_.clear();  // its steps were worked out for the old tolerance
    }
    double motionTolerance() const { return tolerance_; }

    // The lattice: `t` (bounds space → device) rounded as above for a layer drawing `extent`
    // (bounds space). Rigid layers keep their linear part and only their position is rounded.
    static cg::Transform settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance);

    // What settled() keeps of a layer's last frame: the lattice steps it worked out, and the cells of
    // the angle and of the reach that the last transform fell in. A transform that stays inside them
    // (most frames of a turning layer) is rounded with a few products instead of trigonometry, to
    // the same bits; near any rounding boundary the full computation decides. One cache line: a frame
    // reads the memo of every layer it rounds.
    struct alignas(64) Memo {
        double reach = std::numeric_limits<double>::quiet_NaN(), fine = 0;
        double reachLoSq = 0, reachHiSq = -1;  // squared reaches strictly between keep `fine`
        double angle = std::numeric_limits<double>::quiet_NaN(), cos = 1, sin = 0;
        // The half cell about `angle` less a margin, as a bound on tan (0: no cell). A cell holds for the
        // angle step it was made with, and so only while `fine` stays.
        double cellTan = 0;
    };
    // settled() with the memo of the same layer's last frame (a fresh Memo for the first).
    static cg::Transform settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance,
                                 Memo& memo);

    // The same walk gathers what frame pacing needs: frameRequest(root, time(), cap) without a walk
    // of its own, as it stands once the finished animations are removed.
    FrameRequest frameRequest(double cap) const;
    // Animations of the tree that are finished at time() and removed on completion, which
    // Layer::removeFinishedAnimations would free. The snapshot is what it would be without them.
    size_t finishedAnimations() const { return finished_; }

    // Whether the last capture replayed the copies of the one before (no layer had changed since).
    bool replayed() const { return replaying_; }
    double time() const { return time_; }
    const cg::Transform& userToDevice() const { return userToDevice_; }
    std::span<const Entry> entries() const { return {entries_.data(), count_}; }
    // The transform of the entry at `index` of entries() from its bounds space to the context's user
    // space (valid when the entry is visible).
    const cg::Transform& toUser(size_t index) const { return users_[index]; }
    // The entries of the capture before the last (none before the second capture).
    std::span<const Entry> previousEntries() const { return {previous_.data(), previousCount_}; }

    // Trees whose arrays take at least this many bytes keep them in huge pages.
    static constexpr size_t kHotThreshold = size_t(512) << 10;
    // The block of huge pages the arrays lie in, if any (for tests and reports).
    const detail::HotBlock* hotBlock() const { return hot_.get(); }
    // Whether every array a frame walks lies in that block.
    bool arraysInHotBlock() const;

private:
    // After a full walk (and at the start of the capture after one that found a smaller tree): moves the
    // arrays into one block of huge pages sized for them when they have outgrown the one they are in,
    // or it is far too large for them (or back to the heap when the tree has become small).
    void keepHot();

    static cg::Transform settled(const cg::Transform& t, const cg::Rect& extent, bool rigid, double tolerance,
                                 double positionStep, Memo& memo);
    // An opacity on the lattice of the tolerance or of a larger layer step.
    static double settledAlpha(double alpha, bool stepped);

    struct Visit {
        uint32_t ops = 0;
        cg::Rect bounds = cg::Rect::null();
    };
    // scale and offset: the superlayer's time line as media·scale + offset (how pacing reads it).
    // `source`: the layer to copy and visit, or null to visit the next copy when replaying.
    Visit visit(const Layer* source, double parentTime, double scale, double offset, const cg::Transform& parentToUser,
                double outerAlpha, bool outerFilter, bool rigid, bool culled);
    // The steps of a visit, in the order it takes them (each inlined into it: see Snapshot.cpp).
    size_t claimEntry();
    void copyLayer(size_t index, const Layer& source);
    void prefetchCopies(size_t index) const;
    detail::Program::View copiedProgram(const detail::LayerModel& m);
    bool pace(const detail::Program::View& program, double local, double scale, double offset);
    void present(Entry& e, const detail::LayerModel& m, const detail::Program::View& program, double local);
    void settle(size_t index, Entry& e, uint32_t ownOps, const ShapeLayer* shape, bool rigid);
    void visitSublayers(const detail::LayerModel& m, double local, double scale, double offset,
                        const cg::Transform& toUser, double outerAlpha, bool outerFilter, bool rigid, bool culled,
                        Visit& into);
    Visit closeSubtree(size_t index, bool visible, Visit subtree);

    // The walk of reference() (see SnapshotReference.cpp).
    Visit referenceVisit(const Layer& layer, double parentTime, double scale, double offset,
                         const cg::Transform& parentToUser, double outerAlpha, bool outerFilter, bool rigid,
                         bool culled);

    // What every frame reads and writes end to end lies in one block of huge pages, once the tree is
    // large enough for page translations to matter. (A copy of the snapshot keeps its arrays on the heap.)
    std::shared_ptr<detail::HotBlock> hot_;
    bool recheckHot_ = false;
    detail::HotVector<Entry> entries_;
    size_t count_ = 0;
    detail::HotVector<Entry> previous_;  // the capture before, in storage the next capture reuses
    size_t previousCount_ = 0;
    // Each entry's transform to user space, by index (only the last capture's: damage never reads it).
    detail::HotVector<cg::Transform> users_;
    // The tree as the last full walk copied it, in painting order, and the mutation count it saw.
    detail::HotVector<detail::LayerModel> models_;
    detail::HotVector<detail::Program::Node> nodes_;
    detail::HotVector<uint32_t> hints_;  // one per record of nodes_ (see Program::View::hints)
    detail::HotVector<double> data_;
    std::vector<TimingFunction> curves_;
    std::vector<cg::ImageRef> pictures_;
    const Layer* modelRoot_ = nullptr;
    uint64_t modelMutations_ = 0;
    bool replaying_ = false;
    uint32_t replays_ = 0;  // captures since the last full walk (up to 2)
    double time_ = 0;
    double tolerance_ = 0;
    double step_ = 0;  // during a walk: the largest motion step of the visited layer and its ancestors, device pixels
    double stepScale_ = 1;  // device pixels per point of the capture's user space
    double positionStep_ = 0;  // the lattice of positions at this tolerance
    // What settled() worked out for the entry at the same index in the last capture; only ever a
    // cache of a pure function of its inputs, so a stale one merely misses.
    detail::HotVector<Memo> memo_;
    // Where each layer's presentation is worked out before what the entry keeps of it is copied there.
    Presentation scratch_;
    double rate_ = 0;  // the highest rate a running animation asks for (infinite: no preference)
    std::optional<double> nextStart_;
    size_t finished_ = 0;
    cg::Transform userToDevice_, deviceToUser_;
};

}  // namespace ca
