/* Where the fields of the TCMU mailbox and its ring entries lie, in bytes. The kernel's own header
 * does not compile as C++ (a flexible array inside a union), so the handler reads the ring through
 * these offsets; RingLayoutCheck.c holds them against that header at build time. Plain C macros, so
 * that the check can include this file too. */
#ifndef TINDRA_TCMU_RING_LAYOUT_H
#define TINDRA_TCMU_RING_LAYOUT_H

/* The mailbox at the start of the map. */
#define TINDRA_TCMU_MB_VERSION 0 /* u16 */
#define TINDRA_TCMU_MB_FLAGS 2 /* u16 */
#define TINDRA_TCMU_MB_CMDR_OFF 4 /* u32: the ring's offset from the map's start */
#define TINDRA_TCMU_MB_CMDR_SIZE 8 /* u32 */
#define TINDRA_TCMU_MB_CMD_HEAD 12 /* u32: written by the kernel */
#define TINDRA_TCMU_MB_CMD_TAIL 64 /* u32: written by the handler, on a cache line of its own */
#define TINDRA_TCMU_MB_SIZE 128

#define TINDRA_TCMU_FLAG_CAP_OOOC 0x1 /* out-of-order completions */
#define TINDRA_TCMU_FLAG_CAP_READ_LEN 0x2
#define TINDRA_TCMU_FLAG_CAP_TMR 0x4

/* Every entry starts with this header. */
#define TINDRA_TCMU_HDR_LEN_OP 0 /* u32: length (a multiple of 8) | opcode (low 3 bits) */
#define TINDRA_TCMU_HDR_CMD_ID 4 /* u16 */
#define TINDRA_TCMU_HDR_KFLAGS 6 /* u8 */
#define TINDRA_TCMU_HDR_UFLAGS 7 /* u8 */
#define TINDRA_TCMU_HDR_SIZE 8
#define TINDRA_TCMU_OP_MASK 0x7u
#define TINDRA_TCMU_OP_PAD 0
#define TINDRA_TCMU_OP_CMD 1
#define TINDRA_TCMU_OP_TMR 2
#define TINDRA_TCMU_UFLAG_READ_LEN 0x2

/* A command entry as the kernel writes it. */
#define TINDRA_TCMU_REQ_IOV_CNT 8 /* u32 */
#define TINDRA_TCMU_REQ_IOV_BIDI_CNT 12 /* u32 */
#define TINDRA_TCMU_REQ_IOV_DIF_CNT 16 /* u32 */
#define TINDRA_TCMU_REQ_CDB_OFF 24 /* u64, from the map's start */
#define TINDRA_TCMU_REQ_IOV 48 /* struct iovec[]: base (u64, an offset from the map's start), length (u64) */
#define TINDRA_TCMU_IOV_SIZE 16

/* The same entry once the handler has answered it: the response overwrites the request. */
#define TINDRA_TCMU_RSP_SCSI_STATUS 8 /* u8 */
#define TINDRA_TCMU_RSP_READ_LEN 12 /* u32 */
#define TINDRA_TCMU_RSP_SENSE 16 /* 96 bytes */
#define TINDRA_TCMU_SENSE_SIZE 96
#define TINDRA_TCMU_CMD_ENTRY_SIZE 112

/* A task management entry. */
#define TINDRA_TCMU_TMR_TYPE 8 /* u8 */
#define TINDRA_TCMU_TMR_CMD_CNT 12 /* u32 */
#define TINDRA_TCMU_TMR_CMD_IDS 32 /* u16[] */
#define TINDRA_TCMU_TMR_ABORT_TASK 1

#endif
