%!com!%
  The frame of every page Tamrel writes from templates: the dynamic index, the audio-only page,
  the per-camera pages and the pages of the New Web Page dialog. The body comes in at the sub
  point Body. The first line written is a marker Tamrel looks for before it replaces a page, and
  the TMWBD meta line marks a page the Web Pages dialog lists; keep both near the top.
  Variables: HTMLTitle, LogoImage, BackLink, ImagePath, RootPath, DynPageName, VersionText.
  Flags: HasBack, Clip, MotDet, Mirror, JScript, DeleteWarning, ShowVersion.
%!moc!%
%!if_DeleteWarning!%
<!-- Tamrel Dynamic Index : Do not delete this line -->
%!el_DeleteWarning!%
<!-- Tamrel Generated File : Do not delete this line -->
%!fi_DeleteWarning!%
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="TMWBD" content="Tamrel web page">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%!HTMLTitle!%</title>
<style type="text/css">
body { margin: 0; background: #eef1f4; color: #1d2733; font: 15px/1.45 "DejaVu Sans", Verdana, sans-serif; }
a { color: #1f5f99; }
.bar { background: #21364d; color: #fff; padding: 10px 20px; }
.bar img { vertical-align: middle; margin-right: 12px; }
.bar .name { font-size: 20px; font-weight: bold; vertical-align: middle; }
.links { background: #d9e1ea; padding: 6px 20px; font-size: 14px; }
.links a { margin-right: 18px; }
.content { padding: 18px 20px; }
.notice { background: #fff; border: 1px solid #c6d0db; padding: 12px 16px; display: inline-block; }
table.cams { border-collapse: separate; border-spacing: 16px; margin: -16px; }
td.cam { background: #fff; border: 1px solid #c6d0db; padding: 10px; vertical-align: top; text-align: center; }
.camname { font-weight: bold; margin-bottom: 6px; word-break: break-all; }
.still { background: #2b2f33; display: block; margin: 0 auto; }
.choice { margin-top: 8px; }
.choice img { border: 0; margin: 0 4px; }
table.frame { border-collapse: collapse; }
table.frame td { padding: 0; }
table.frame img { display: block; }
.caption { font-weight: bold; margin: 8px 0; word-break: break-all; }
.version { color: #5b6877; font-size: 12px; padding: 8px 20px 16px; }
</style>
</head>
<body>
<div class="bar"><img src="%!ImagePath!%/logo.gif" width="120" height="32" alt="Tamrel"><span class="name">%!HTMLTitle!%</span></div>
<div class="links">
%!if_HasBack!%
<a href="%!BackLink!%">Index</a>
%!el_HasBack!%
<a href="%!RootPath!%/%!DynPageName!%.html">Index</a>
%!fi_HasBack!%
%!if_Clip!%
<a href="%!RootPath!%/cgi/nph-reel.exe?-index">Recorded clips</a>
%!fi_Clip!%
%!if_MotDet!%
<a href="%!RootPath!%/motdet/latest.html">Motion logs</a>
%!fi_MotDet!%
</div>
<div class="content">
%!sub_Body!%
</div>
%!if_ShowVersion!%
<div class="version">Tamrel %!VersionText!%</div>
%!fi_ShowVersion!%
</body>
</html>
