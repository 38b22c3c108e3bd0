/*
 * Lends out empty byte vectors with their capacity already reserved and keeps returned ones, last
 * in first out, in a list guarded by one mutex.
 */
#include "BlockPool.h"

BlockPool::BlockPool(size_t blockSize, size_t maxIdle)
    : m_blockSize(blockSize)
    , m_maxIdle(maxIdle)
{
    // Reserved in full here, so giveBack() never grows the list while it holds the lock.
    m_idle.reserve(maxIdle);
}

BlockPool::Block BlockPool::take()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            Block block = std::move(m_idle.back());
            m_idle.pop_back();
            return block;
        }
    }
    Block block;
    block.reserve(m_blockSize);
    return block;
}

void BlockPool::giveBack(Block block)
{
    // Such a block would break take()'s promise of room for blockSize bytes.
    if (block.capacity() < m_blockSize)
        return;
    block.clear();
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < m_maxIdle)
        m_idle.push_back(std::move(block));
    // A block not kept is freed with the parameter, after the lock is released.
}

size_t BlockPool::idleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}
