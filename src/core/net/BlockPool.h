#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

// Blocks of one size kept after use, so that the next user fills pages already in memory
// instead of faulting fresh ones in (and the allocator does not hand them back to the kernel
// between downloads). At most `maxIdle` blocks wait here; any thread may take and give back.
class BlockPool
{
public:
    using Block = std::vector<char>;

    BlockPool(size_t blockSize, size_t maxIdle);
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    // An empty block with room for blockSize bytes.
    Block take();
    // Kept for a later take() while fewer than maxIdle wait, freed otherwise (and when it has
    // less room than blockSize).
    void giveBack(Block block);
    size_t idleCount() const;

private:
    const size_t m_blockSize;
    const size_t m_maxIdle;
    mutable std::mutex m_mutex;
    std::vector<Block> m_idle;
};
