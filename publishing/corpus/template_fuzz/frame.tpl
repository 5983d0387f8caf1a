<!-- Tamrel Generated File : Do not delete this line -->
<html><head><title>%!HTMLTitle!%</title></head>
%!if_Audio!%
<p>audio %!Title!%</p>
%!el_Audio!%
<p>video only</p>
%!fi_Audio!%
%!sub_Body!%
%!com!%
%!if_Hidden!% comment
%!moc!%
</html>
