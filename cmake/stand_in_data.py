#!/usr/bin/env python3
"""Writes the stand-in template pictures and OCR dictionaries that the simulated game reads.

Every picture is a small one-colour 24-bit bitmap whose colour comes from its name, so no
two pictures look alike. Its size is the size the game draws it at, and it carries, in the
two reserved words of its file header (thousandths), the similarity at which the game
shows it and the one at which look-alikes of it match: just above the highest threshold
any chore searches it with, and just below the lowest. Real players replace these folders
with their own. Run from the project root:
    python3 cmake/stand_in_data.py
"""
import hashlib
import pathlib
import struct

PICTURES = """
close close1 无法删除 公会俱乐部 公会俱乐部内 背包内 游戏内 游戏大厅 邀请 个人资料界面 精炼界面
开卡界面 连续开启未打钩 套卡 升级或洗点 卡牌升级 卡牌满级 卡牌不足 卡牌洗点
金币不足 没有邮件 熔炼空位 解锁二级 立即充值 世界boss图标 世界boss界面 世界boss结束
房间z道具空 房间x道具空 房间c道具空 三角 三角2 pass prop6 shengshi1
s2fang s2sanjiao s2yuan s2伤害 s3fang s3sanjiao s3yuan lv2fang lv2sanjiao lv2yuan
lv3fang lv3sanjiao lv3yuan
""".split()

MAIL = """
主题为空 没有附件 s3伤害 BZ3_6 BZ3_2 BZ3_4 BZ3_5 BZ3_1 BZ3_3
BZ2_6 BZ2_1 BZ2_2 BZ2_3 BZ2_4 BZ2_5 BZ1_6 BZ1_1 BZ1_2 BZ1_3 BZ1_4 BZ1_5
垃圾4圆 垃圾4三角 垃圾4方 s4圆 s4三角 s4方 1级经验 2级经验 3级经验 4级经验 5级经验 小雪碧
强化石1 强化石2 强化石3 强化石4 强化石5 合1_1 合1_2 合1_3 合1_4 合2_1 合2_2 合2_3 合2_4
合3_1 合3_2 合3_3 合3_4 合4_1 合4_2 合4_3 合4_4 合5_1 合5_2 合5_3 合5_4
卡牌任务1 卡牌任务2 乔尼币 随机卡盒 神秘卡盒 随机武器碎片 钻头1 钻头2 JY_1 JY_2 JY_3
vip币 称号卡 符石 神恩符 神秘晶石 功勋卡 经验卡 小喇叭 灿烂彩晶石 火红晶石 改名卡
巴盾初碎 真天使高碎 牙签高碎 小鸡初碎 回力标高碎 阿瑞斯高碎 阿瑞斯初碎 牛头怪初碎
真天使初碎 牙签初碎 回力标初碎 伯爵高碎 伯爵初碎 玛雅初碎
""".split()

JEWELRY_SERIES = "沉稳 蓝海 恶魔 浓缩 敏锐 天羽 祝福 四叶 维纳斯 浪漫 幸福".split()
CLOTHES = ["副本衣服1", "副本衣服2"]

# The similarities the chores search a picture with, as (lowest, highest); others 0.9.
THRESHOLDS = {
    "无法删除": (0.8, 0.8), "mail/没有附件": (0.8, 0.8), "pass": (0.6, 0.6), "prop6": (0.8, 0.8),
    "s2伤害": (0.7, 0.7), "shengshi1": (0.8, 0.8), "世界boss图标": (0.7, 0.7), "世界boss界面": (0.8, 0.8),
    "公会俱乐部": (0.8, 0.8), "游戏内": (0.7, 0.7), "游戏大厅": (0.8, 0.8), "解锁二级": (0.8, 0.8),
    "邀请": (0.8, 0.8), "金币不足": (0.7, 0.7),
    "mail/随机卡盒": (0.75, 0.75), "mail/神秘卡盒": (0.75, 0.75),
}
# The loot chore's pictures that only one similarity searches: the compose view's subject,
# the damage line, the beads and potions its finders take at 0.9 (bag upkeep sells the s3
# and lv3 beads at 0.9 too), the drills and the soda at 0.8 (and store the drills at 0.8).
THRESHOLDS.update({f"mail/{n}": (0.9, 0.9) for n in """主题为空 s3伤害 BZ3_6 BZ3_2 BZ3_4 BZ3_5
    BZ3_1 BZ3_3 垃圾4圆 垃圾4三角 垃圾4方 s4圆 s4三角 s4方 1级经验 2级经验 3级经验""".split()})
THRESHOLDS.update({f"mail/{n}": (0.8, 0.8) for n in "钻头1 钻头2 小雪碧".split()})
# The refining chore's beads, all searched at 0.7.
THRESHOLDS.update({b: (0.7, 0.7) for b in """s2fang s2sanjiao s2yuan s3fang s3sanjiao s3yuan
    lv2fang lv2sanjiao lv2yuan lv3fang lv3sanjiao lv3yuan""".split()})
# Bag upkeep's own pictures: the beads it sells at 0.9, the odds and ends it stores at 0.8
# (the card boxes also found by the loot chore at 0.75).
THRESHOLDS.update({f"mail/{n}": (0.9, 0.9) for n in
                   "BZ2_6 BZ2_1 BZ2_2 BZ2_3 BZ2_4 BZ2_5 BZ1_6 BZ1_1 BZ1_2 BZ1_3 BZ1_4 BZ1_5".split()})
THRESHOLDS.update({f"mail/{n}": (0.8, 0.8) for n in """强化石1 强化石2 强化石3 强化石4 强化石5
    卡牌任务1 卡牌任务2 乔尼币 随机武器碎片 钻头1 钻头2 JY_1 JY_2 JY_3 vip币 称号卡 符石 神恩符
    神秘晶石 功勋卡 经验卡 小喇叭 灿烂彩晶石 火红晶石 改名卡""".split()})
THRESHOLDS.update({"mail/随机卡盒": (0.75, 0.8), "mail/神秘卡盒": (0.75, 0.8)})
MAIL_THRESHOLDS = (0.8, 0.9)      # the loot finders' two options
CLOTHES_THRESHOLDS = (0.85, 0.85)
JEWELRY_THRESHOLDS = (0.9, 0.9)   # the jewelry mailing's storage and bag searches
ABOVE, BELOW = 0.03, 0.07

# Sizes on screen, width x height; others 16 x 16.
SIZES = {"close": (20, 20), "close1": (20, 20), "无法删除": (180, 20),
         "mail/随机卡盒": (30, 25), "mail/神秘卡盒": (30, 25)}
# The refining chore's beads stand taller than their width: one in the bag's last row reaches
# below y 450.
SIZES.update({b: (16, 24) for b in """s2fang s2sanjiao s2yuan s3fang s3sanjiao s3yuan
    lv2fang lv2sanjiao lv2yuan lv3fang lv3sanjiao lv3yuan""".split()})

DICTIONARIES = ["风力字库", "角度1", "通用字库", "血量字库", "面板血量字库", "洗点字库"]


def thresholds(name: str) -> tuple:
    if name in THRESHOLDS:
        return THRESHOLDS[name]
    if name.startswith("mail/副本衣物/"):
        return CLOTHES_THRESHOLDS
    if name.startswith("mail/首饰/"):
        return JEWELRY_THRESHOLDS
    if name.startswith("mail/"):
        return MAIL_THRESHOLDS
    return (0.9, 0.9)


def bitmap(path: str) -> bytes:
    """A one-colour bitmap of the picture's size that carries its similarities."""
    name = path.removesuffix(".bmp")
    width, height = SIZES.get(name, (16, 16))
    low, high = thresholds(name)
    sim, look_alike = round(min(high + ABOVE, 1.0) * 1000), round((low - BELOW) * 1000)
    b, g, r = hashlib.sha256(path.encode()).digest()[:3]
    row = bytes([b, g, r]) * width
    row += b"\0" * (-len(row) % 4)  # rows are padded to four bytes
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), sim, look_alike, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main() -> None:
    root = pathlib.Path("resources")
    files = [root / f"{n}.bmp" for n in PICTURES]
    files += [root / "mail" / f"{n}.bmp" for n in MAIL]
    files += [root / "mail" / "首饰" / f"{s}{lv}.bmp" for s in JEWELRY_SERIES for lv in range(5)]
    files.append(root / "mail" / "首饰" / "永恒.bmp")
    files += [root / "mail" / "副本衣物" / f"{n}.bmp" for n in CLOTHES]
    for f in files:
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_bytes(bitmap(f.relative_to(root).as_posix()))
    tess = pathlib.Path("op-0.4.2") / "tess_model"
    tess.mkdir(parents=True, exist_ok=True)
    for d in DICTIONARIES:
        (tess / f"{d}.txt").write_text(f"stand-in dictionary {d}\n", encoding="utf-8")


if __name__ == "__main__":
    main()
