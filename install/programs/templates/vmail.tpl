%!com!%
  Video e-mail (block Email) and video e-mail signature (block Signature). With LiveVideo the
  camera's applet (framedapplet.tpl) comes in at the sub point Applet; with StillFrame a still
  from the sender's web server, linked to the sender's pages, stands in its place; its address
  (PictureParams) names the device as well as the input.
  Variables: Text (Email), SigText (Signature), CGIName, CGIParams, PictureParams, OutputWidth, OutputHeight,
  DeviceNum, HostName, CodeHost, TmCodeHost, TWSPort. Flags: LiveVideo, StillFrame.
%!moc!%
%!blok_Email!%
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Video e-mail</title>
</head>
<body style="font-family: Verdana, sans-serif; font-size: 14px; color: #1d2733;">
<p>%!Text!%</p>
%!if_LiveVideo!%
%!sub_Applet!%
%!fi_LiveVideo!%
%!if_StillFrame!%
<p><a href="%!CodeHost!%/"><img src="%!CodeHost!%/cgi/%!CGIName!%?%!PictureParams!%" width="%!OutputWidth!%" height="%!OutputHeight!%" alt="Live video from %!HostName!%" style="border: 0;"></a></p>
%!fi_StillFrame!%
<p style="font-size: 12px; color: #5b6877;">Live video from <a href="%!CodeHost!%/">%!HostName!%</a></p>
</body>
</html>
%!kolb_Email!%
%!blok_Signature!%
<div style="font-family: Verdana, sans-serif; font-size: 13px; color: #1d2733;">
<p>%!SigText!%</p>
%!if_LiveVideo!%
%!sub_Applet!%
%!fi_LiveVideo!%
%!if_StillFrame!%
<p><a href="%!CodeHost!%/"><img src="%!CodeHost!%/cgi/%!CGIName!%?%!PictureParams!%" width="%!OutputWidth!%" height="%!OutputHeight!%" alt="Live video from %!HostName!%" style="border: 0;"></a></p>
%!fi_StillFrame!%
</div>
%!kolb_Signature!%
