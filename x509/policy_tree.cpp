// The valid_policy_tree, level by level: a node holds its valid policy (the
// anyPolicy OID for the root), its expected policies and its parent in the
// level above; a deleted node is marked dead.
#include "x509/policy_tree.h"

#include "x509/der.h"

namespace {

// Checks a certificate path against the policies its certificates carry, growing a tree by one
// level per certificate from the anchor's side down to the leaf. For each certificate
// checkPolicies adds a level, applies the certificate's mappings and then tightens three countdown
// counters for those that follow. addLevel and map both end in prune, which may declare the whole
// tree null. That state is final, so both are called only while empty() is false.
struct Node {
    mstl::__ptr_size policy;
    std::vector<mstl::__ptr_size> expected;
    // Index into the level above, -1 for the root. Dead nodes stay in place because erasing them
    // would shift the indexes their children hold.
    int parent;
    bool alive = true;
};

bool same(const mstl::__ptr_size& a, const mstl::__ptr_size& b) { return sameBytes(a, b); }
bool isAny(const mstl::__ptr_size& p) { return same(p, kAnyPolicy); }

bool contains(const std::vector<mstl::__ptr_size>& set, const mstl::__ptr_size& p) {
    for (const mstl::__ptr_size& q : set)
        if (same(p, q)) return true;
    return false;
}

class PolicyTree {
public:
    PolicyTree() { levels.push_back({Node{kAnyPolicy, {kAnyPolicy}, -1}}); }

    bool empty() const { return nullTree; }
    bool tooBig() const { return nodes > kMaxPolicyNodes; }

    // RFC 5280 section 6.1.3 (d): the certificate's policies below level i - 1.
    void addLevel(const ParsedCert& c, bool anyAllowed) {
        std::vector<Node>& above = levels.back();
        std::vector<Node> next;
        for (const mstl::__ptr_size& p : c.policies) {
            if (isAny(p)) continue;
            bool matched = false;
            for (size_t k = 0; k < above.size(); ++k)
                if (above[k].alive && contains(above[k].expected, p)) {
                    next.push_back(Node{p, {p}, int(k)});
                    matched = true;
                }
            // Only a policy that no living parent expects falls back to the anyPolicy node. The
            // root expects just anyPolicy, so a policy A in the first certificate arrives this
            // way.
            for (size_t k = 0; !matched && k < above.size(); ++k)
                if (above[k].alive && isAny(above[k].policy)) next.push_back(Node{p, {p}, int(k)});
        }
        // Here anyPolicy stands for whatever the parents still expect. If a parent expects X and Y
        // and the certificate lists X and anyPolicy, X came from the loop above and Y is added
        // here.
        if (anyAllowed && contains(c.policies, kAnyPolicy)) {
            for (size_t k = 0; k < above.size(); ++k) {
                if (!above[k].alive) continue;
                for (const mstl::__ptr_size& e : above[k].expected) {
                    bool present = false;
                    for (const Node& n : next) present = present || (n.parent == int(k) && same(n.policy, e));
                    if (!present) next.push_back(Node{e, {e}, int(k)});
                }
            }
        }
        nodes += next.size();
        levels.push_back(std::move(next));
        prune();
    }

    void clear() { nullTree = true; }

    // RFC 5280 section 6.1.4 (b): the mappings of the last level.
    void map(const ParsedCert& c, bool mappingAllowed) {
        std::vector<Node>& level = levels.back();
        std::vector<mstl::__ptr_size> done;
        for (const auto& m : c.policyMappings) {
            const mstl::__ptr_size& from = m.first;
            if (contains(done, from)) continue;
            done.push_back(from);
            std::vector<mstl::__ptr_size> targets;
            // Gathers all targets of one policy first, since the assignment below replaces the
            // expected set: A to X and A to Y leave A expecting X and Y.
            for (const auto& n : c.policyMappings)
                if (same(n.first, from) && !contains(targets, n.second)) targets.push_back(n.second);
            bool found = false;
            for (Node& n : level)
                if (n.alive && same(n.policy, from)) {
                    found = true;
                    if (mappingAllowed) n.expected = targets;
                    else n.alive = false;
                }
            if (!found && mappingAllowed) {
                // A policy valid only through anyPolicy gets its own node beside it, under the
                // same parent. push_back may move the level's storage, so the loop works by index
                // and stops right after it.
                for (size_t k = 0; k < level.size(); ++k)
                    if (level[k].alive && isAny(level[k].policy)) {
                        level.push_back(Node{from, targets, level[k].parent});
                        ++nodes;
                        break;
                    }
            }
        }
        prune();
    }

private:
    std::vector<std::vector<Node>> levels;
    size_t nodes = 1;
    bool nullTree = false;

    // Nodes above the last level without a living child go, level by level upwards.
    void prune() {
        // Working upwards lets one pass remove a whole branch: a node that loses its last child is
        // already dead when its own parent is examined.
        for (size_t d = levels.size() - 1; d-- > 0;) {
            for (size_t k = 0; k < levels[d].size(); ++k) {
                if (!levels[d][k].alive) continue;
                bool child = false;
                for (const Node& n : levels[d + 1]) child = child || (n.alive && n.parent == int(k));
                if (!child) levels[d][k].alive = false;
            }
        }
        bool any = false;
        for (const Node& n : levels.back()) any = any || n.alive;
        if (!any) nullTree = true;
    }
};

void lower(long long& counter, long long value) {
    if (value >= 0 && value < counter) counter = value;
}

}  // namespace

const char* checkPolicies(const std::vector<const ParsedCert*>& path) {
    long long n = (long long)path.size();
    // Too large to reach zero without a constraint: with n = 3, the two certificates above the
    // leaf and the final step still leave explicitPolicy at 1.
    long long explicitPolicy = n + 1, inhibitAny = n + 1, policyMapping = n + 1;
    PolicyTree tree;
    for (long long i = 1; i <= n; ++i) {
        const ParsedCert& c = *path[size_t(i - 1)];
        bool last = i == n;
        if (!c.hasPolicies) tree.clear();
        else if (!tree.empty()) tree.addLevel(c, inhibitAny > 0 || (!last && c.selfIssued()));
        if (tree.tooBig()) return "too many certificate policies";
        if (explicitPolicy <= 0 && tree.empty()) return "no acceptable certificate policy";
        if (last) break;
        for (const auto& m : c.policyMappings)
            if (isAny(m.first) || isAny(m.second)) return "a policy mapping of anyPolicy";
        // Runs before policyMapping is lowered, so inhibitPolicyMapping binds the certificates
        // further down and not the one that carries it.
        if (!tree.empty() && !c.policyMappings.empty()) tree.map(c, policyMapping > 0);
        if (!c.selfIssued()) {
            if (explicitPolicy) --explicitPolicy;
            if (policyMapping) --policyMapping;
            if (inhibitAny) --inhibitAny;
        }
        lower(explicitPolicy, c.requireExplicitPolicy);
        lower(policyMapping, c.inhibitPolicyMapping);
        lower(inhibitAny, c.inhibitAnyPolicy);
    }
    if (n > 0) {
        const ParsedCert& leaf = *path.back();
        // The leaf's own step. With n = 2 and requireExplicitPolicy 1 in the first certificate,
        // the counter is still 1 at the leaf's test in the loop; here it drops to 0, and an empty
        // tree fails the path.
        if (explicitPolicy) --explicitPolicy;
        if (leaf.requireExplicitPolicy == 0) explicitPolicy = 0;
    }
    if (explicitPolicy <= 0 && tree.empty()) return "no acceptable certificate policy";
    return nullptr;
}
