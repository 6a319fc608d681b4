/* Holds the offsets of RingLayout.h against the kernel's own definition of the ring. Compiled only
 * when the kernel header is there; it emits no code. */
#include <stddef.h>

#include <linux/target_core_user.h>

#include "RingLayout.h"

/* Each use is a static assertion whose message is the macro's own name, so a mismatch names the
   offset that differs from the kernel header; as a declaration it emits no code. */
#define SAME(offset, expression) _Static_assert((offset) == (expression), #offset)

/* The head at 12 and the tail at 64 are both held, so a kernel layout that moved the tail off its
   separate cache line stops the build. */
SAME(TINDRA_TCMU_MB_VERSION, offsetof(struct tcmu_mailbox, version));
SAME(TINDRA_TCMU_MB_FLAGS, offsetof(struct tcmu_mailbox, flags));
SAME(TINDRA_TCMU_MB_CMDR_OFF, offsetof(struct tcmu_mailbox, cmdr_off));
SAME(TINDRA_TCMU_MB_CMDR_SIZE, offsetof(struct tcmu_mailbox, cmdr_size));
SAME(TINDRA_TCMU_MB_CMD_HEAD, offsetof(struct tcmu_mailbox, cmd_head));
SAME(TINDRA_TCMU_MB_CMD_TAIL, offsetof(struct tcmu_mailbox, cmd_tail));
/* Checking the size as well as every offset also catches padding or trailing fields that the
   offsets alone would miss. */
SAME(TINDRA_TCMU_MB_SIZE, sizeof(struct tcmu_mailbox));
SAME(TINDRA_TCMU_FLAG_CAP_OOOC, TCMU_MAILBOX_FLAG_CAP_OOOC);
SAME(TINDRA_TCMU_FLAG_CAP_READ_LEN, TCMU_MAILBOX_FLAG_CAP_READ_LEN);
SAME(TINDRA_TCMU_FLAG_CAP_TMR, TCMU_MAILBOX_FLAG_CAP_TMR);

SAME(TINDRA_TCMU_HDR_LEN_OP, offsetof(struct tcmu_cmd_entry_hdr, len_op));
SAME(TINDRA_TCMU_HDR_CMD_ID, offsetof(struct tcmu_cmd_entry_hdr, cmd_id));
SAME(TINDRA_TCMU_HDR_KFLAGS, offsetof(struct tcmu_cmd_entry_hdr, kflags));
SAME(TINDRA_TCMU_HDR_UFLAGS, offsetof(struct tcmu_cmd_entry_hdr, uflags));
SAME(TINDRA_TCMU_HDR_SIZE, sizeof(struct tcmu_cmd_entry_hdr));
/* The packing of length and opcode in one word rests on this mask matching the kernel's. */
SAME(TINDRA_TCMU_OP_MASK, TCMU_OP_MASK);
SAME(TINDRA_TCMU_OP_PAD, TCMU_OP_PAD);
SAME(TINDRA_TCMU_OP_CMD, TCMU_OP_CMD);
SAME(TINDRA_TCMU_OP_TMR, TCMU_OP_TMR);
SAME(TINDRA_TCMU_UFLAG_READ_LEN, TCMU_UFLAG_READ_LEN);

/* Request offsets go through the union member req and response offsets through rsp, so both views
   of one entry are held to the same struct. */
SAME(TINDRA_TCMU_REQ_IOV_CNT, offsetof(struct tcmu_cmd_entry, req.iov_cnt));
SAME(TINDRA_TCMU_REQ_IOV_BIDI_CNT, offsetof(struct tcmu_cmd_entry, req.iov_bidi_cnt));
SAME(TINDRA_TCMU_REQ_IOV_DIF_CNT, offsetof(struct tcmu_cmd_entry, req.iov_dif_cnt));
SAME(TINDRA_TCMU_REQ_CDB_OFF, offsetof(struct tcmu_cmd_entry, req.cdb_off));
SAME(TINDRA_TCMU_REQ_IOV, offsetof(struct tcmu_cmd_entry, req.iov));
/* The size of struct iovec depends on the platform's pointer and size_t widths, so this fails on a
   target where it is not 16. */
SAME(TINDRA_TCMU_IOV_SIZE, sizeof(struct iovec));
SAME(TINDRA_TCMU_RSP_SCSI_STATUS, offsetof(struct tcmu_cmd_entry, rsp.scsi_status));
SAME(TINDRA_TCMU_RSP_READ_LEN, offsetof(struct tcmu_cmd_entry, rsp.read_len));
SAME(TINDRA_TCMU_RSP_SENSE, offsetof(struct tcmu_cmd_entry, rsp.sense_buffer));
SAME(TINDRA_TCMU_SENSE_SIZE, TCMU_SENSE_BUFFERSIZE);
SAME(TINDRA_TCMU_CMD_ENTRY_SIZE, sizeof(struct tcmu_cmd_entry));

/* Task management entries are a separate struct, so their offsets are held against it rather than
   against the command entry. */
SAME(TINDRA_TCMU_TMR_TYPE, offsetof(struct tcmu_tmr_entry, tmr_type));
SAME(TINDRA_TCMU_TMR_CMD_CNT, offsetof(struct tcmu_tmr_entry, cmd_cnt));
SAME(TINDRA_TCMU_TMR_CMD_IDS, offsetof(struct tcmu_tmr_entry, cmd_ids));
SAME(TINDRA_TCMU_TMR_ABORT_TASK, TCMU_TMR_ABORT_TASK);
